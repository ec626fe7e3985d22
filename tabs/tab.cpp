#include "tabs/tab.h"

#include <utility>

#include "app/clock.h"
#include "app/encoding.h"
#include "app/log.h"
#include "app/text.h"
#include "pages/page_script.h"
#include "policy/internal_origin.h"
#include "policy/navigation_filter.h"
#include "policy/query.h"
#include "policy/safe_search.h"
#include "policy/url.h"
#include "settings/keys.h"
#include "settings/read.h"
#include "tabs/internal_serving.h"

namespace tabs {
namespace {

constexpr const char* kBlockedPage = "blocked";
constexpr const char* kShortVideoPage = "reels";
constexpr const char* kStoppedPage = "crashed";
// A page whose process fails this often within the window is not reloaded again: a page
// that kills its process on every load would otherwise be reloaded for ever.
constexpr size_t kFailuresToGiveUp = 3;
constexpr uint64_t kFailureWindowMs = 30000;
// The same safe-search rewrite within this time is a loop.
constexpr uint64_t kRedirectLoopMs = 3000;
constexpr size_t kMaxAppLinkLength = 8192;
// A page may hand the desktop one app link per click, and a tab one every few seconds:
// several launchers carry browsers of their own, a way out of kiosk mode.
constexpr uint64_t kAppLinkIntervalMs = 3000;

// Page-made text in a log line: line breaks would forge lines of their own.
std::string ForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

bool IsSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

TabColour TabBackground(const nlohmann::json& settings) {
    const TabColour fallback;
    const settings::ThemeColour read =
        settings::ReadThemeColour(settings, "bg", {fallback.red, fallback.green, fallback.blue});
    return TabColour{read.red, read.green, read.blue};
}

nlohmann::json TabStateJson(const TabState& s) {
    const bool internal = policy::IsInternalUrl(s.currentUrl);
    std::string title, url, page, favicon;
    if (internal) {
        policy::ParsedUrl parsed = policy::ParseUrl(s.currentUrl);
        page = parsed.path == "/home.html" ? "home" : policy::GetQueryParam(parsed.query, "type");
    } else {
        url = s.currentUrl;
        favicon = s.faviconUrl;
        title = s.title;
        if (title.empty()) {
            policy::ParsedUrl parsed = policy::ParseUrl(s.currentUrl);
            title = parsed.valid && !parsed.host.empty() ? parsed.host : s.currentUrl;
        }
    }
    return {{"id", s.id},           {"title", title},          {"url", url},
            {"page", page},         {"favicon", favicon},      {"loading", s.loading},
            {"audio", s.playingAudio}, {"canBack", s.canGoBack}, {"canFwd", s.canGoForward}};
}

Tab::Tab(TabHost& host, int32_t id) : host_(host) { state_.id = id; }

Tab::~Tab() { Close(); }

void Tab::Create(const std::string& url, std::shared_ptr<engine::NewWindowDeferral> newWindow) {
    onUiThread_("Tab::Create");
    createUrl_ = url;
    engine::Environment* environment = host_.Environment();
    if (!environment || closed_) {
        if (newWindow) newWindow->Complete(nullptr);
        return;
    }
    engine::ViewOptions options;
    options.newWindow = newWindow;
    std::weak_ptr<bool> alive = aliveToken_;
    environment->CreateView(host_.Parent(), options, this,
                            [this, alive, newWindow](engine::Result result, std::unique_ptr<engine::View> view) {
                                if (!alive.lock()) {
                                    if (view) view->Close();
                                    if (newWindow) newWindow->Complete(nullptr);
                                    return;
                                }
                                OnControllerReady(result, std::move(view), newWindow);
                            });
}

void Tab::OnControllerReady(engine::Result result, std::unique_ptr<engine::View> view,
                            const std::shared_ptr<engine::NewWindowDeferral>& newWindow) {
    if (result != engine::kOk || !view) {
        app::Log("CreateCoreWebView2Controller failed: " + std::to_string(result));
        if (newWindow) newWindow->Complete(nullptr);
        return;
    }
    view_ = std::move(view);
    view_->SetBounds(bounds_);
    view_->SetVisible(visible_);
    const TabColour colour = TabBackground(host_.WindowSettings());
    (void)view_->SetBackgroundColor(colour.red, colour.green, colour.blue);
    engine::ViewSettings settings;
    settings.devTools = false;
    settings.statusBar = true;
    settings.zoomControl = true;
    settings.defaultScriptDialogs = true;
    settings.builtInErrorPage = true;
    settings.passwordAutosave = false;
    settings.generalAutofill = false;
    settings.swipeNavigation = true;
    view_->ApplySettings(settings);
    // Internal pages are answered from the executable; the filter never changes.
    const engine::RequestFilter internal{std::string(policy::kInternalOrigin) + "/*", engine::ResourceContext::All};
    if (view_->AddWebResourceRequestedFilter(internal) == engine::kOk) resourceFilters_.push_back(internal);
    ApplyConfig(host_.WindowSettings(), false);
    if (newWindow) {
        // The engine loads the page's target into the view itself.
        newWindow->Complete(view_.get());
    } else {
        std::string first = !pendingUrl_.empty() ? std::move(pendingUrl_) : createUrl_;
        pendingUrl_.clear();
        Navigate(first);
    }
    host_.OnTabReady(*this);
}

void Tab::Close() {
    onUiThread_("Tab::Close");
    if (closed_) return;
    closed_ = true;
    aliveToken_.reset();
    if (view_) view_->Close();
    view_.reset();
}

void Tab::Navigate(const std::string& url) {
    onUiThread_("Tab::Navigate");
    const std::string target = url.empty() ? policy::HomeUrl() : url;
    if (!view_) {
        pendingUrl_ = target;
        return;
    }
    // Shown in the strip and counted for the focus as before; loaded once released.
    state_.currentUrl = target;
    if (host_.NavigationsHeld()) {
        pendingUrl_ = target;
        return;
    }
    if (policy_->safeSearch()) {
        const policy::ParsedUrl parsed = policy::ParseUrl(target);
        if (parsed.valid && policy::IsYouTubeHost(parsed.host)) {
            NavigateRestricted(target);
            return;
        }
    }
    if (view_->Navigate(target) != engine::kOk) app::Log("Navigate failed: " + ForLog(target));
}

void Tab::ResumeNavigation() {
    onUiThread_("Tab::ResumeNavigation");
    if (!view_ || pendingUrl_.empty()) return;
    std::string url = std::move(pendingUrl_);
    pendingUrl_.clear();
    Navigate(url);
}

void Tab::NavigateRestricted(const std::string& url) {
    if (!view_) return;
    restrictedUrl_ = url;
    const engine::Headers headers = {
        {std::string(policy::kYouTubeRestrictHeader), std::string(policy::kYouTubeRestrictValue)}};
    if (view_->NavigateWithHeaders(url, headers) == engine::kOk) return;
    plainNavigationFallback_ = true;
    if (view_->Navigate(url) != engine::kOk) app::Log("Navigate failed: " + ForLog(url));
}

void Tab::PostNavigate(std::string url, bool restricted) {
    std::weak_ptr<bool> alive = aliveToken_;
    host_.PostTask([this, alive, url = std::move(url), restricted] {
        if (!alive.lock()) return;
        if (restricted)
            NavigateRestricted(url);
        else
            Navigate(url);
    });
}

void Tab::ShowInternalPage(const std::string& type, const std::string& url) {
    std::string target = "page.html?type=" + type;
    if (!url.empty()) target += "&u=" + app::FormEncode(url);
    PostNavigate(policy::InternalUrl(target));
}

void Tab::ApplyConfig(const nlohmann::json& settings, bool live) {
    onUiThread_("Tab::ApplyConfig");
    settings_ = settings;
    // With 100 000 blocked sites a compilation takes about 0.1 s: the window's own copy is
    // compiled once for all its tabs.
    policy_ = &settings == &host_.WindowSettings() ? host_.WindowPolicy()
                                                   : std::make_shared<const policy::CompiledPolicy>(settings_);
    if (!view_) return;
    if (!injectedScriptId_.empty()) {
        view_->RemoveScriptToExecuteOnDocumentCreated(injectedScriptId_);
        injectedScriptId_.clear();
    }
    std::weak_ptr<bool> alive = aliveToken_;
    view_->AddScriptToExecuteOnDocumentCreated(pages::InjectedScriptText(settings_, host_.PageScriptToken()),
                                               [this, alive](engine::Result result, std::string id) {
                                                   if (alive.lock() && result == engine::kOk && !id.empty())
                                                       injectedScriptId_ = std::move(id);
                                               });
    UpdateFilters();
    if (!live) return;
    view_->ExecuteScript(pages::SettingsUpdateScript(settings_, host_.PageScriptToken()), nullptr);
    RecheckCurrentPage();
}

void Tab::UpdateFilters() {
    // Requests to blocked hosts, media under the playback ban and YouTube's header are
    // decided in the web process, with the same policy code, from these rules; the view
    // asks the host only about internal pages (its one filter, registered at set-up).
    view_->SetRequestRules(settings_);
}

void Tab::RecheckCurrentPage() {
    const std::string& url = state_.currentUrl;
    if (url.empty() || policy::IsInternalUrl(url)) {
        view_->Reload();
        return;
    }
    RecheckShownAddress(url);
}

void Tab::RecheckShownAddress(const std::string& url) {
    const policy::Decision decision = policy::Evaluate(url, *policy_, true);
    if (decision.verdict == policy::Verdict::Block)
        ShowInternalPage(kBlockedPage, url);
    else if (decision.verdict == policy::Verdict::BlockShortVideo)
        ShowInternalPage(kShortVideoPage, url);
    else if (decision.verdict == policy::Verdict::Redirect && !decision.fromSafeSearch)
        PostNavigate(decision.redirectUrl);
}

void Tab::SetBounds(const os::Rect& bounds) {
    onUiThread_("Tab::SetBounds");
    bounds_ = bounds;
    if (view_) view_->SetBounds(bounds);
}

void Tab::SetVisible(bool visible) {
    onUiThread_("Tab::SetVisible");
    visible_ = visible;
    if (view_) view_->SetVisible(visible);
}

void Tab::SetMinimized(bool minimized) {
    onUiThread_("Tab::SetMinimized");
    if (view_) view_->SetVisible(visible_ && !minimized);
}

void Tab::Focus() {
    onUiThread_("Tab::Focus");
    if (view_) view_->Focus();
}

TabState Tab::State() const { return state_; }

bool Tab::HandleNavigation(const std::string& url, bool topLevel) {
    if (policy::IsInternalUrl(url)) return true;
    const policy::Decision decision = policy::Evaluate(url, *policy_, topLevel);
    switch (decision.verdict) {
        case policy::Verdict::Allow: return true;
        case policy::Verdict::Cancel: return false;
        case policy::Verdict::Block: ShowInternalPage(kBlockedPage, url); return false;
        case policy::Verdict::BlockShortVideo: ShowInternalPage(kShortVideoPage, url); return false;
        case policy::Verdict::Redirect: break;
    }
    const uint64_t now = host_.TickMs();
    // The same rewrite again within moments is a loop (a server sending the safe search
    // back to the unsafe one): it ends here, stopped. Letting the unrewritten search
    // through would hand every customer who searches twice a search without safe mode.
    if (decision.fromSafeSearch && decision.redirectUrl == lastRedirectUrl_ && now - lastRedirectTick_ < kRedirectLoopMs)
        return policy::CarriesForcedSafeSearch(url);
    lastRedirectUrl_ = decision.redirectUrl;
    lastRedirectTick_ = now;
    PostNavigate(decision.redirectUrl);
    return false;
}

void Tab::Changed() { host_.OnTabChanged(*this); }

void Tab::NavigationStarting(engine::NavigationStartingArgs& args) {
    if (!HandleNavigation(args.uri, true)) {
        args.cancel = true;
        return;
    }
    const policy::ParsedUrl parsed = policy::ParseUrl(args.uri);
    if (policy_->safeSearch() && parsed.valid && policy::IsYouTubeHost(parsed.host)) {
        if (!plainNavigationFallback_ && args.uri != restrictedUrl_) {
            const bool carried = args.HasRequestHeader(policy::kYouTubeRestrictHeader) || args.isRedirect ||
                                 args.kind == engine::NavigationKind::BackOrForward;
            if (!carried) {
                // Repeated with the header once this one has completed.
                args.cancel = true;
                pendingRestrictedUrl_ = args.uri;
                return;
            }
        } else {
            plainNavigationFallback_ = false;
            restrictedUrl_.clear();
        }
    }
    state_.loading = true;
    Changed();
}

void Tab::FrameNavigationStarting(engine::NavigationStartingArgs& args) {
    if (!HandleNavigation(args.uri, false)) args.cancel = true;
}

void Tab::SourceChanged(const engine::SourceChangedArgs& args) {
    if (!view_) return;
    state_.currentUrl = view_->Source();
    // An address changed by script inside the document gets the checks of a new page,
    // except the safe-search rewrite.
    if (!args.isNewDocument && !policy::IsInternalUrl(state_.currentUrl)) RecheckShownAddress(state_.currentUrl);
    Changed();
}

void Tab::NavigationCompleted(const engine::NavigationCompletedArgs&) {
    if (!pendingRestrictedUrl_.empty()) {
        PostNavigate(std::exchange(pendingRestrictedUrl_, std::string()), true);
        return;
    }
    state_.loading = false;
    Changed();
}

void Tab::DocumentTitleChanged() {
    if (!view_) return;
    state_.title = view_->DocumentTitle();
    Changed();
}

void Tab::HistoryChanged() {
    if (!view_) return;
    state_.canGoBack = view_->CanGoBack();
    state_.canGoForward = view_->CanGoForward();
    Changed();
}

void Tab::ContainsFullScreenElementChanged() {
    if (view_) host_.OnTabFullscreen(*this, view_->ContainsFullScreenElement());
}

void Tab::NewWindowRequested(engine::NewWindowRequestedArgs& args) {
    if (!args.isUserInitiated && settings::Read(settings_, settings::kBlockPopups)) {
        args.handled = true;
        return;
    }
    std::shared_ptr<engine::NewWindowDeferral> deferral = args.GetDeferral();
    std::weak_ptr<bool> alive = aliveToken_;
    TabHost* host = &host_;
    // Opening a tab reorders the strip; never inside the engine's handler.
    host_.PostTask([alive, host, deferral] {
        if (alive.lock())
            host->OpenTabForNewWindow(deferral);
        else if (deferral)
            deferral->Complete(nullptr);
    });
}

void Tab::WindowCloseRequested() {
    std::weak_ptr<bool> alive = aliveToken_;
    TabHost* host = &host_;
    const int32_t id = state_.id;
    host_.PostTask([alive, host, id] {
        if (alive.lock()) host->CloseTab(id);
    });
}

void Tab::PermissionRequested(engine::PermissionRequestedArgs& args) {
    if (args.kind == engine::PermissionKind::Notifications) args.state = engine::PermissionState::Deny;
}

void Tab::WebResourceRequested(engine::WebResourceRequest& request) {
    if (policy::IsInternalUrl(request.Uri())) ServeInternalResource(request, pages::ViewKind::Tab);
}

void Tab::ProcessFailed(engine::ProcessFailedKind kind) {
    app::Log("ProcessFailed kind=" + std::to_string(static_cast<int32_t>(kind)));
    if (!view_ || (kind != engine::ProcessFailedKind::RenderProcessExited &&
                   kind != engine::ProcessFailedKind::RenderProcessUnresponsive))
        return;
    // A hang and then its end, or one process ending under several views of the page, come
    // as several reports of one failure; counted apart, a single crash could give up the
    // page, and the reloads still on their way would then replace the stopped page.
    if (reloadPending_) return;
    if (CountFailure()) {
        const std::string& url = state_.currentUrl;
        app::Log("Page stopped working after " + std::to_string(kFailuresToGiveUp) + " failures in " +
                 std::to_string(kFailureWindowMs / 1000) + " s: " + ForLog(url));
        // The browser's own pages have no address to offer again.
        ShowInternalPage(kStoppedPage, policy::IsInternalUrl(url) ? std::string() : url);
        return;
    }
    // Not inside the engine's report of the failure.
    std::weak_ptr<bool> alive = aliveToken_;
    reloadPending_ = true;
    host_.PostTask([this, alive] {
        if (!alive.lock()) return;
        reloadPending_ = false;
        if (view_) view_->Reload();
    });
}

bool Tab::CountFailure() {
    const uint64_t now = host_.TickMs();
    while (!failureTicks_.empty() && now - failureTicks_.front() >= kFailureWindowMs) failureTicks_.pop_front();
    failureTicks_.push_back(now);
    if (failureTicks_.size() < kFailuresToGiveUp) return false;
    // Trying again from the page shown next starts a new count.
    failureTicks_.clear();
    return true;
}

void Tab::DownloadStarting(engine::DownloadStartingArgs& args) { host_.OnDownloadStarting(args); }

void Tab::IsDocumentPlayingAudioChanged() {
    if (!view_) return;
    state_.playingAudio = view_->IsDocumentPlayingAudio().value_or(false);
    Changed();
}

void Tab::FaviconChanged() {
    if (view_) state_.faviconUrl = view_->FaviconUri();
    Changed();
}

void Tab::LaunchingExternalUriScheme(engine::LaunchingExternalUriSchemeArgs& args) {
    args.cancel = true;
    const std::string& uri = args.uri;
    const size_t colon = uri.find(':');
    if (uri.empty() || colon == std::string::npos || colon == 0 || uri.size() > kMaxAppLinkLength) return;
    const std::string scheme = app::ToLowerAscii(std::string_view(uri).substr(0, colon));
    // Only a scheme's own characters reach the log line and the desktop.
    for (char c : scheme)
        if (!IsSchemeCharacter(c)) return;
    if (!policy_->AllowsAppLink(scheme)) {
        app::Log("App link refused: " + scheme);
        return;
    }
    if (!args.isUserInitiated) {
        app::Log("App link refused without a click: " + scheme);
        return;
    }
    const uint64_t now = host_.TickMs();
    if (lastAppLinkTick_ && now - *lastAppLinkTick_ < kAppLinkIntervalMs) {
        app::Log("App link refused, too soon after the last: " + scheme);
        return;
    }
    lastAppLinkTick_ = now;
    app::Log("App link opened: " + scheme);
    if (const uint32_t code = host_.OpenAppLink(uri)) app::Log("App link failed: " + std::to_string(code));
}

void Tab::AcceleratorKeyPressed(engine::AcceleratorKeyPressedArgs& args) {
    if (args.kind != engine::KeyEventKind::KeyDown && args.kind != engine::KeyEventKind::SystemKeyDown) return;
    if (host_.HandleAccelerator(args.virtualKey, args.modifiers)) args.handled = true;
}

std::shared_ptr<const policy::CompiledPolicy> TabHost::WindowPolicy() {
    return std::make_shared<const policy::CompiledPolicy>(WindowSettings());
}

uint64_t TabHost::TickMs() const { return app::MonotonicMs(); }

void Tab::Reload() {
    onUiThread_("Tab::Reload");
    if (view_) view_->Reload();
}

}  // namespace tabs
