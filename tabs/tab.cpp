#include "tabs/tab.h"

#include "app/log.h"
#include "pages/page_script.h"
#include "policy/internal_origin.h"
#include "policy/query.h"
#include "policy/url.h"
#include "tabs/internal_serving.h"

namespace tabs {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

TabColour TabBackground(const nlohmann::json& settings) {
    TabColour colour;
    if (!settings.is_object()) return colour;
    auto theme = settings.find("theme");
    if (theme == settings.end() || !theme->is_object()) return colour;
    auto bg = theme->find("bg");
    if (bg == theme->end() || !bg->is_string()) return colour;
    const std::string& text = bg->get_ref<const std::string&>();
    if (text.size() != 7) return colour;
    uint8_t* parts[3] = {&colour.red, &colour.green, &colour.blue};
    size_t at = 1;
    for (uint8_t* part : parts) {
        int value = 0, digits = 0;
        while (digits < 2 && at < text.size() && HexDigit(text[at]) >= 0) value = value * 16 + HexDigit(text[at++]), ++digits;
        if (digits == 0) break;
        *part = static_cast<uint8_t>(value);
        // A short pair leaves the reader on a character that is not hexadecimal.
        if (digits < 2) break;
    }
    return colour;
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
    ApplyConfig(host_.WindowSettings(), false);
    if (newWindow) {
        // The engine loads the page's target into the view itself.
        newWindow->Complete(view_.get());
    } else {
        Navigate(!pendingUrl_.empty() ? pendingUrl_ : createUrl_);
    }
    pendingUrl_.clear();
    host_.OnTabReady(*this);
}

void Tab::Close() {
    if (closed_) return;
    closed_ = true;
    aliveToken_.reset();
    if (view_) view_->Close();
    view_.reset();
}

void Tab::Navigate(const std::string& url) {
    const std::string target = url.empty() ? policy::HomeUrl() : url;
    if (!view_) {
        pendingUrl_ = target;
        return;
    }
    state_.currentUrl = target;
    (void)view_->Navigate(target);
}

void Tab::ApplyConfig(const nlohmann::json& settings, bool live) {
    settings_ = settings;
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
    // The web process refuses requests to blocked hosts with the rules of this copy.
    view_->SetRequestRules(settings_);
    // Internal pages are answered from the executable.
    (void)view_->AddWebResourceRequestedFilter(
        engine::RequestFilter{std::string(policy::kInternalOrigin) + "/*", engine::ResourceContext::All});
    if (!live) return;
    view_->ExecuteScript(pages::SettingsUpdateScript(settings_, host_.PageScriptToken()), nullptr);
    if (state_.currentUrl.empty() || policy::IsInternalUrl(state_.currentUrl)) view_->Reload();
}

void Tab::SetBounds(const os::Rect& bounds) {
    bounds_ = bounds;
    if (view_) view_->SetBounds(bounds);
}

void Tab::SetVisible(bool visible) {
    visible_ = visible;
    if (view_) view_->SetVisible(visible);
}

void Tab::SetMinimized(bool minimized) {
    if (view_) view_->SetVisible(visible_ && !minimized);
}

void Tab::Focus() {
    if (view_) view_->Focus();
}

TabState Tab::State() const { return state_; }

bool Tab::HandleNavigation(const std::string&) { return true; }

bool Tab::AllowNewWindow(const std::string&) { return true; }

void Tab::HandleExternalUriScheme(engine::LaunchingExternalUriSchemeArgs&) {}

void Tab::Changed() { host_.OnTabChanged(*this); }

void Tab::NavigationStarting(engine::NavigationStartingArgs& args) {
    if (!HandleNavigation(args.uri)) {
        args.cancel = true;
        return;
    }
    state_.loading = true;
    Changed();
}

void Tab::FrameNavigationStarting(engine::NavigationStartingArgs&) {}

void Tab::SourceChanged(const engine::SourceChangedArgs&) {
    if (!view_) return;
    state_.currentUrl = view_->Source();
    Changed();
}

void Tab::NavigationCompleted(const engine::NavigationCompletedArgs&) {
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
    if (!AllowNewWindow(args.uri)) {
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
    if (view_ && (kind == engine::ProcessFailedKind::RenderProcessExited ||
                  kind == engine::ProcessFailedKind::RenderProcessUnresponsive))
        view_->Reload();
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

void Tab::LaunchingExternalUriScheme(engine::LaunchingExternalUriSchemeArgs& args) { HandleExternalUriScheme(args); }

void Tab::AcceleratorKeyPressed(engine::AcceleratorKeyPressedArgs& args) {
    if (args.kind != engine::KeyEventKind::KeyDown && args.kind != engine::KeyEventKind::SystemKeyDown) return;
    if (host_.HandleAccelerator(args.virtualKey, args.modifiers)) args.handled = true;
}

void Tab::Reload() {
    if (view_) view_->Reload();
}

}  // namespace tabs
