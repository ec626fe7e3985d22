#include "browser/browser_window.h"

#include <algorithm>
#include <cstdio>

#include "app/command_line.h"
#include "app/folders.h"
#include "app/log.h"
#include "cloud/sync.h"
#include "pages/resources.h"
#include "proxy/throttling_proxy.h"
#include "settings/read.h"
#include "settings/settings.h"
#include "policy/internal_origin.h"

namespace browser {

os::Rect RestoreRect(const os::Rect& work) {
    const int width = std::min(work.Width(), kRestoreMaxWidth);
    const int height = std::min(work.Height(), kRestoreMaxHeight);
    const int left = work.left + (work.Width() - width) / 2;
    const int top = work.top + (work.Height() - height) / 2;
    return os::Rect{left, top, left + width, top + height};
}

Rgb TitlebarColour(const nlohmann::json& settings) {
    const Rgb fallback{0x35, 0x36, 0x3a};
    if (!settings.is_object()) return fallback;
    auto theme = settings.find("theme");
    if (theme == settings.end() || !theme->is_object()) return fallback;
    auto value = theme->find("titlebar_bg");
    if (value == theme->end() || !value->is_string()) return fallback;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.size() != 7) return fallback;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = hex(text[1 + i]);
        if (digits[i] < 0) return fallback;
    }
    return Rgb{uint8_t(digits[0] * 16 + digits[1]), uint8_t(digits[2] * 16 + digits[3]),
               uint8_t(digits[4] * 16 + digits[5])};
}

ViewBounds ComputeLayout(int width, int height, int chromeHeight, bool zoomedOrKiosk, bool contentFullscreen) {
    const int top = zoomedOrKiosk || contentFullscreen ? 0 : kTopResizeBand;
    ViewBounds bounds;
    bounds.chromeVisible = !contentFullscreen;
    bounds.chrome = os::Rect{0, top, width, std::min(top + chromeHeight, height)};
    const int tabsTop = contentFullscreen ? 0 : top + chromeHeight;
    bounds.tabs = os::Rect{0, std::min(tabsTop, height), width, height};
    return bounds;
}

std::string InternalPageUrl(const std::string& page) { return std::string(policy::kInternalOrigin) + "/" + page; }

namespace {

void ServeInternalResource(engine::WebResourceRequest& request, pages::ViewKind view) {
    pages::InternalResource resource = pages::FindInternalResource(request.Uri(), view);
    if (resource.found)
        request.Respond(200, "OK", {{"Content-Type", resource.contentType}}, std::move(resource.body));
    else
        request.Respond(404, "Not Found", {}, {});
}

}  // namespace

class BrowserWindow::ChromeDelegate : public engine::ViewDelegate {
public:
    explicit ChromeDelegate(BrowserWindow* owner) : owner_(owner) {}

    void WebResourceRequested(engine::WebResourceRequest& request) override {
        ServeInternalResource(request, pages::ViewKind::Chrome);
    }
    void NavigationStarting(engine::NavigationStartingArgs& args) override {
        if (args.uri != InternalPageUrl("chrome.html")) args.cancel = true;
    }
    void NewWindowRequested(engine::NewWindowRequestedArgs& args) override { args.handled = true; }
    void WebMessageReceived(const std::string& source, const std::string& json) override {
        owner_->HandleChromeMessage(source, json);
    }

private:
    BrowserWindow* owner_;
};

class BrowserWindow::TabDelegate : public engine::ViewDelegate {
public:
    void WebResourceRequested(engine::WebResourceRequest& request) override {
        ServeInternalResource(request, pages::ViewKind::Tab);
    }
};

BrowserWindow::BrowserWindow(os::Desktop& desktop, engine::Backend& engine) : desktop_(desktop), engine_(engine) {}

BrowserWindow::~BrowserWindow() {
    cloud::StartSync({});
    // Views go before the environment that made them, and both before the window.
    tabView_.reset();
    chromeView_.reset();
    environment_.reset();
    window_.reset();
}

bool BrowserWindow::Create(std::vector<std::string> urls, bool openPanel, proxy::ThrottlingProxy* proxy) {
    settings_ = Settings::Snapshot();
    initialUrls_ = std::move(urls);
    openAdminAtStart_ = openPanel;
    proxy_ = proxy;
    window_ = desktop_.CreateTopLevel(kWindowTitle, this);
    if (!window_) return false;
    const Rgb colour = TitlebarColour(settings_);
    window_->SetBackgroundColor(colour.red, colour.green, colour.blue);
    window_->ShowMaximized(RestoreRect(desktop_.WorkArea()));
    // Kiosk mode and the idle-check timer join here with the customer session.
    // The sync thread may be inside this callback while the window unsubscribes: it holds
    // the poster, never the loop.
    std::shared_ptr<os::TaskPoster> poster = desktop_.Loop().Poster();
    std::weak_ptr<int> alive = alive_;
    cloud::StartSync([poster, alive, this] {
        poster->PostTask([alive, this] {
            if (alive.lock()) OnCloudUpdate(cloud::Snapshot());
        });
    });
    CreateEnvironment();
    // An engine refused at once has already destroyed the window: there is nothing to run.
    return !closing_;
}

void BrowserWindow::CreateEnvironment() {
    engine::EnvironmentOptions options;
    // Loopback goes through the proxy too: no traffic escapes the limit.
    if (proxy_ && proxy_->port() != 0 && settings::Read(settings_, settings::kSpeedLimitEnabled))
        options.proxyServer = "127.0.0.1:" + std::to_string(proxy_->port());
    options.userDataFolder = app::LocalDir() + "/WebView2";
    // The engine locale of the default UI language until language detection arrives.
    options.language = "ar-EG";
    engine::Result result = engine_.CreateEnvironment(
        options, [this](engine::Result code, std::unique_ptr<engine::Environment> environment) {
            if (code != engine::kOk || !environment) {
                app::Log("Environment creation failed: " + std::to_string(code));
                if (window_) window_->Destroy();
                return;
            }
            environment_ = std::move(environment);
            pendingUpdate_ = updater::CheckForUpdate(cloud::Snapshot().update, settings_, false);
            CreateChrome();
        });
    if (result != engine::kOk) {
        app::Log("CreateCoreWebView2EnvironmentWithOptions: " + std::to_string(result));
        window_->Destroy();
    }
}

void BrowserWindow::CreateChrome() {
    engine::ViewOptions options;
    options.webMessages = true;
    chromeDelegate_ = std::make_unique<ChromeDelegate>(this);
    environment_->CreateView(window_->Parent(), options, chromeDelegate_.get(),
                             [this](engine::Result code, std::unique_ptr<engine::View> view) {
                                 if (code != engine::kOk || !view) {
                                     app::Log("Chrome controller failed: " + std::to_string(code));
                                     OpenInitialTabs();
                                     return;
                                 }
                                 chromeView_ = std::move(view);
                                 const Rgb colour = TitlebarColour(settings_);
                                 chromeView_->SetBackgroundColor(colour.red, colour.green, colour.blue);
                                 chromeView_->AddWebResourceRequestedFilter(std::string(policy::kInternalOrigin) + "/");
                                 chromeView_->Navigate(InternalPageUrl("chrome.html"));
                                 Layout();
                                 // Forgetting the previous customer's accounts comes first here
                                 // once the customer session clears data.
                                 OpenInitialTabs();
                             });
}

void BrowserWindow::OpenInitialTabs() {
    if (closing_) return;
    if (initialUrls_.empty()) OpenTab("");
    for (const std::string& url : initialUrls_) OpenTab(url);
    initialUrls_.clear();
    if (openAdminAtStart_) {
        OpenAdmin();
        openAdminAtStart_ = false;
    }
}

void BrowserWindow::OpenTab(const std::string& url) {
    const std::string target = url.empty() ? InternalPageUrl("home.html") : url;
    if (tabView_) {
        tabView_->Navigate(target);
        return;
    }
    pendingTabUrl_ = target;
    if (tabViewRequested_ || !environment_) return;
    tabViewRequested_ = true;
    tabDelegate_ = std::make_unique<TabDelegate>();
    environment_->CreateView(window_->Parent(), engine::ViewOptions{}, tabDelegate_.get(),
                             [this](engine::Result code, std::unique_ptr<engine::View> view) {
                                 if (code != engine::kOk || !view) return;
                                 tabView_ = std::move(view);
                                 tabView_->AddWebResourceRequestedFilter(std::string(policy::kInternalOrigin) + "/");
                                 Layout();
                                 tabView_->Navigate(pendingTabUrl_);
                             });
}

void BrowserWindow::OpenAdmin() {
    // The admin panel's window plugs in here; until it exists "--panel" opens nothing.
}

void BrowserWindow::EndSession() {
    // The customer session's reset plugs in here; until it exists nothing is cleared.
}

void BrowserWindow::RequestClose() {
    if (closing_) return;
    closing_ = true;
    // Clearing browsing data before the window goes comes with the customer session.
    if (window_) window_->Destroy();
}

void BrowserWindow::ReceiveCommandLine(const std::string& forwardLine) {
    if (!window_ || closing_) return;
    std::vector<std::string> args = app::SplitCommandLine("x " + forwardLine);
    bool handled = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (argument == app::kSwitchPanel) {
            OpenAdmin();
            handled = true;
        } else if (argument == app::kSwitchEndSession) {
            EndSession();
            return;
        } else if (app::IsWebUrlArgument(argument)) {
            OpenTab(argument);
            handled = true;
        }
    }
    if (!handled) OpenTab("");
    if (minimized_) window_->Restore();
    window_->Present();
}

void BrowserWindow::OnCloudUpdate(const cloud::State& state) {
    if (tabView_) {
        const std::string source = tabView_->Source();
        if (policy::IsInternalUrl(source) && source.find("home.html") != std::string::npos) tabView_->Navigate(source);
    }
    if (!pendingUpdate_) pendingUpdate_ = updater::CheckForUpdate(state.update, settings_, false);
    // The chrome page's config message follows here with the chrome protocol.
}

void BrowserWindow::PostToChrome(const nlohmann::json& message) {
    if (chromeView_) chromeView_->PostWebMessageAsJson(message.dump());
}

void BrowserWindow::HandleChromeMessage(const std::string& source, const std::string& json) {
    if (source.compare(0, InternalPageUrl("chrome.html").size(), InternalPageUrl("chrome.html")) != 0) return;
    nlohmann::json message = nlohmann::json::parse(json, nullptr, false);
    if (!message.is_object()) return;
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return;
    if (*cmd == "ready") PostToChrome({{"type", "window"}, {"maximized", IsZoomed()}});
}

bool BrowserWindow::IsZoomed() const { return window_ && window_->State() == os::WindowState::Maximized; }

void BrowserWindow::Layout() {
    if (!window_) return;
    const os::Rect client = window_->ClientRect();
    const bool zoomed = window_->State() == os::WindowState::Maximized;
    ViewBounds bounds = ComputeLayout(client.Width(), client.Height(), chromeHeight_, zoomed || kiosk_,
                                      contentFullscreen_);
    if (chromeView_) {
        chromeView_->SetVisible(bounds.chromeVisible);
        chromeView_->SetBounds(bounds.chrome);
    }
    if (tabView_) tabView_->SetBounds(bounds.tabs);
}

void BrowserWindow::OnSize(int, int, os::WindowState state) {
    const bool nowMinimized = state == os::WindowState::Minimized;
    const bool changed = nowMinimized != minimized_;
    minimized_ = nowMinimized;
    if (changed && chromeView_) chromeView_->SetVisible(!minimized_ && !contentFullscreen_);
    if (minimized_) return;
    Layout();
    if (chromeView_) PostToChrome({{"type", "window"}, {"maximized", IsZoomed()}});
}

void BrowserWindow::OnCloseRequested() {
    if (kiosk_ && !closing_) return;
    RequestClose();
}

void BrowserWindow::OnDestroyed() {
    closing_ = true;
    desktop_.Loop().Quit();
}

}  // namespace browser
