/*
 * Builds the main window in a chain of asynchronous steps: Create makes the top-level window,
 * subscribes to cloud and managed changes, starts the idle timer and the download manager, then
 * asks the engine for an environment. The environment's callback leads to the chrome view, then to
 * StartTabs and the initial tabs. Each callback that can outlive the window captures a weak
 * reference to alive_ and does nothing once it has expired. The compiled policy is cached and
 * rebuilt lazily after new settings arrive. The destructor closes the panel, tabs and chrome view
 * before the environment, and the environment before the window.
 */
#include "browser/browser_window.h"

#include <unistd.h>

#include <filesystem>

#include "admin/admin_window.h"
#include "app/crypto.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/startup_trace.h"
#include "browser/admin_link.h"
#include "browser/engine_failure.h"
#include "pages/language.h"
#include "policy/internal_origin.h"
#include "proxy/throttling_proxy.h"
#include "settings/read.h"
#include "tabs/internal_serving.h"

namespace browser {
namespace {

// Create prefixes "__ss" to RandomHex of this many bytes, making a new token for each window.
constexpr size_t kPageScriptTokenBytes = 6;

// Returns 0 when sysconf cannot report either figure. The product is taken in uint64_t so that it
// cannot overflow a long; for example 2,097,152 pages of 4096 bytes gives 8192 MB.
uint64_t PhysicalMemoryMb() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / (1024 * 1024);
}

}  // namespace

std::string ChromeUrl() { return policy::InternalUrl("chrome.html"); }

// The chrome view's events; it lives as long as the window, which closes the view first.
class BrowserWindow::ChromeDelegate : public engine::ViewDelegate {
public:
    explicit ChromeDelegate(BrowserWindow* owner) : owner_(owner) {}

    // Our own resources are answered with the chrome view's kind of page.
    void WebResourceRequested(engine::WebResourceRequest& request) override {
        tabs::ServeInternalResource(request, pages::ViewKind::Chrome);
    }
    // The comparison is exact, so the chrome URL with any added query or fragment is cancelled
    // too.
    void NavigationStarting(engine::NavigationStartingArgs& args) override {
        if (args.uri != ChromeUrl()) args.cancel = true;
    }
    // Marked handled with no window made, so the page cannot open one.
    void NewWindowRequested(engine::NewWindowRequestedArgs& args) override { args.handled = true; }
    void WebMessageReceived(const std::string& source, const std::string& json) override {
        owner_->OnChromeWebMessage(source, json);
    }
    // Only key-down events reach the window's accelerators; key-up events pass untouched.
    void AcceleratorKeyPressed(engine::AcceleratorKeyPressedArgs& args) override {
        if (args.kind != engine::KeyEventKind::KeyDown && args.kind != engine::KeyEventKind::SystemKeyDown) return;
        if (owner_->HandleAccelerator(args.virtualKey, args.modifiers)) args.handled = true;
    }
    void ProcessFailed(engine::ProcessFailedKind kind) override {
        app::Log("Chrome page ProcessFailed kind=" + std::to_string(static_cast<int32_t>(kind)));
        // Without its page the window has no tab strip; load it again. The page asks for
        // the tabs once it runs.
        if (kind == engine::ProcessFailedKind::RenderProcessExited ||
            kind == engine::ProcessFailedKind::RenderProcessUnresponsive)
            LoadAgain();
    }
    // Success resets the counter, so the limit counts failures in a row, not in total.
    void NavigationCompleted(const engine::NavigationCompletedArgs& args) override {
        if (args.isSuccess) {
            failedLoads_ = 0;
            return;
        }
        // A refused navigation leaves the page as it was; any other failure leaves none.
        if (args.webErrorStatus == engine::kWebErrorOperationCanceled) return;
        app::Log("Chrome page failed to load: " + std::to_string(args.webErrorStatus));
        // A page that fails every time must not keep the loop busy for ever.
        if (failedLoads_ < kMostFailedLoads) {
            ++failedLoads_;
            LoadAgain();
        }
    }

private:
    static constexpr int kMostFailedLoads = 3;

    // Does nothing once the window has dropped its chrome view; the navigation's result is
    // ignored.
    void LoadAgain() {
        if (owner_->chromeView_) (void)owner_->chromeView_->Navigate(ChromeUrl());
    }

    BrowserWindow* owner_;
    int failedLoads_ = 0;
};

BrowserWindow::BrowserWindow(WindowServices services) : services_(std::move(services)) {}

// Passing an empty function to the watch services ends each subscription. Timers are killed only
// when the top-level window was made, since that is when Create can have started them.
BrowserWindow::~BrowserWindow() {
    if (services_.watchCloud) services_.watchCloud({});
    if (services_.watchManaged) services_.watchManaged({});
    if (downloads_) downloads_->Detach();
    // A timer left running would call a window that is gone.
    if (window_)
        for (os::TimerId timer :
             {kCloseFallbackTimer, kAccountsFallbackTimer, kIdleCheckTimer, kRestartTimer, kFullscreenNoticeTimer})
            services_.desktop->Loop().KillTimer(timer);
    // Reverse order of ownership: the panel, the tabs and the chrome view before the
    // environment that made them, all before the window.
    CloseAdmin();
    for (auto& tab : tabs_) tab->Close();
    tabs_.clear();
    if (chromeView_) chromeView_->Close();
    chromeView_.reset();
    chromeDelegate_.reset();
    environment_.reset();
    window_.reset();
}

// Returns false when the top-level window cannot be made; otherwise it returns false only if
// closing_ became set during this call.
bool BrowserWindow::Create(std::vector<std::string> urls, bool openPanel, proxy::ThrottlingProxy* proxy) {
    onUiThread_("BrowserWindow::Create");
    TakeSettings(services_.settings ? services_.settings() : nlohmann::json::object());
    initialUrls_ = std::move(urls);
    openAdminAtStart_ = openPanel;
    proxy_ = proxy;
    pageScriptToken_ = "__ss" + app::RandomHex(kPageScriptTokenBytes);
    window_ = services_.desktop->CreateTopLevel(kWindowTitle, this);
    if (!window_) return false;
    const Rgb colour = TitlebarColour(settings_);
    window_->SetBackgroundColor(colour.red, colour.green, colour.blue);
    window_->ShowMaximized(RestoreRect(services_.desktop->WorkArea()));
    // Kiosk mode is applied only after the window has been shown maximized.
    if (settings::Read(settings_, settings::kKioskMode)) SetKioskMode(true);
    // The sync thread may be inside this callback while the window unsubscribes: it holds
    // the poster, never the loop.
    os::UiLoop& loop = services_.desktop->Loop();
    std::shared_ptr<os::TaskPoster> poster = loop.Poster();
    std::weak_ptr<int> alive = alive_;
    if (services_.watchCloud) {
        services_.watchCloud([poster, alive, this] {
            poster->PostTask([alive, this] {
                if (alive.lock()) OnCloudUpdate();
            });
        });
    }
    if (services_.watchManaged) {
        services_.watchManaged([poster, alive, this] {
            poster->PostTask([alive, this] {
                if (alive.lock()) OnManagedChange();
            });
        });
    }
    loop.StartTimer(kIdleCheckTimer, kIdleCheckPeriodMs, true, [this] { CheckIdle(); });

    downloads::DownloadOwner owner;
    owner.loop = &loop;
    owner.settings = [this] { return settings_; };
    owner.policy = [this] { return WindowPolicy(); };
    owner.postToChrome = [this](const nlohmann::json& message) { PostToChrome(message); };
    // A file manager or another program would take a kiosk customer out of the browser.
    auto handToDesktop = [this, alive](const std::string& path) {
        if (alive.lock() && !kiosk_) services_.desktop->OpenUri(FileUri(path));
    };
    owner.openFile = handToDesktop;
    owner.openFolder = handToDesktop;
    // Opens the file's parent folder; for example "/home/u/Downloads/a.pdf" opens
    // "/home/u/Downloads".
    owner.showInFolder = [handToDesktop](const std::string& path) {
        handToDesktop(std::filesystem::path(path).parent_path().string());
    };
    downloads::DownloadConfig config = services_.downloadConfig;
    // Port 0 when the window runs without a proxy.
    config.proxyPort = proxy_ ? proxy_->port() : 0;
    downloads_ = downloads::DownloadManager::Create(std::move(owner), std::move(config));
    app::StartupMark("window shown");

    // Failure here is reported by an alert rather than by the return value, unless the window is
    // already closing.
    CreateEnvironment();
    return !closing_;
}

void BrowserWindow::CreateEnvironment() {
    // A non-empty fault stops the set-up before the engine is asked for anything.
    if (services_.engineSandboxFault) {
        const std::string fault = services_.engineSandboxFault();
        if (!fault.empty()) {
            app::Log("Engine sandbox cannot start: " + fault);
            ShowEngineFailure(false);
            return;
        }
    }
    app::StartupMark("sandbox probe");
    engine::EnvironmentOptions options;
    // All of the engine's traffic goes through the proxy, limit or not, loopback included:
    // workers, service workers and preconnections leave from the network process, where
    // the web process's request rules never see them, and the proxy refuses blocked hosts.
    if (proxy_ && proxy_->port() != 0) options.proxyServer = "127.0.0.1:" + std::to_string(proxy_->port());
    options.userDataFolder = app::EngineDataDir();
    options.language = pages::EngineLanguage(settings_);
    // PhysicalMemoryMb gives 0 when the machine's memory is unknown.
    options.webProcessMemoryLimitMb = engine::WebProcessMemoryLimitMb(PhysicalMemoryMb());
    std::weak_ptr<int> alive = alive_;
    engine::Result result = services_.engine->CreateEnvironment(
        options, [this, alive](engine::Result code, std::unique_ptr<engine::Environment> environment) {
            if (alive.lock()) OnEnvironmentCreated(code, std::move(environment));
        });
    // A synchronous failure shows the text for a missing runtime, while a failure reported later
    // in the callback shows the general failure text.
    if (result != engine::kOk) {
        app::Log("CreateCoreWebView2EnvironmentWithOptions: " + std::to_string(result));
        ShowEngineFailure(true);
    }
}

void BrowserWindow::OnEnvironmentCreated(engine::Result code, std::unique_ptr<engine::Environment> environment) {
    if (code != engine::kOk || !environment) {
        app::Log("Environment creation failed: " + std::to_string(code));
        ShowEngineFailure(false);
        return;
    }
    environment_ = std::move(environment);
    app::StartupMark("engine environment");
    // Lockdown is set on the environment before any view is made from it.
    if (kiosk_) environment_->SetLockdown(true);
    // No update check runs before an environment exists.
    if (services_.cloud) pendingUpdate_ = updater::CheckForUpdate(services_.cloud().update, settings_, false);
    CreateChrome();
}

// Does nothing without a top-level window. Whatever the answer, the alert's callback destroys the
// window, which ends the loop through OnDestroyed.
void BrowserWindow::ShowEngineFailure(bool runtimeMissing) {
    if (!window_) return;
    const std::string text = runtimeMissing ? EngineMissingText(settings_) : EngineFailedText(settings_);
    std::weak_ptr<int> alive = alive_;
    services_.desktop->ShowAlert(window_.get(), kWindowTitle, text, runtimeMissing,
                                 [this, alive, runtimeMissing](bool yes) {
                                     if (!alive.lock()) return;
                                     // In kiosk mode another browser would be a way out.
                                     if (runtimeMissing && yes && !kiosk_)
                                         services_.desktop->OpenUri(InstallInstructionsUri());
                                     if (window_) window_->Destroy();
                                 });
}

// Dropping the cached policy makes the next WindowPolicy call compile from the new settings.
void BrowserWindow::TakeSettings(nlohmann::json settings) {
    settings_ = std::move(settings);
    windowPolicy_.reset();
}

// Callers that hold the previous pointer keep using the old policy until they ask again.
std::shared_ptr<const policy::CompiledPolicy> BrowserWindow::WindowPolicy() {
    if (!windowPolicy_) windowPolicy_ = std::make_shared<const policy::CompiledPolicy>(settings_);
    return windowPolicy_;
}

// The view receives web messages and hosts only our own pages.
void BrowserWindow::CreateChrome() {
    engine::ViewOptions options;
    options.webMessages = true;
    options.hostPagesOnly = true;
    chromeDelegate_ = std::make_unique<ChromeDelegate>(this);
    std::weak_ptr<int> alive = alive_;
    environment_->CreateView(window_->Parent(), options, chromeDelegate_.get(),
                             [this, alive](engine::Result code, std::unique_ptr<engine::View> view) {
                                 // A view that arrives after the window is gone is closed at once
                                 // and not kept.
                                 if (!alive.lock()) {
                                     if (view) view->Close();
                                     return;
                                 }
                                 OnChromeCreated(code, std::move(view));
                             });
}

// Without a chrome view the tabs still open, but the window has no tab strip.
void BrowserWindow::OnChromeCreated(engine::Result code, std::unique_ptr<engine::View> view) {
    if (code != engine::kOk || !view) {
        app::Log("Chrome controller failed: " + std::to_string(code));
        StartTabs();
        return;
    }
    chromeView_ = std::move(view);
    app::StartupMark("chrome view");
    const Rgb colour = TitlebarColour(settings_);
    (void)chromeView_->SetBackgroundColor(colour.red, colour.green, colour.blue);
    engine::ViewSettings viewSettings;
    viewSettings.statusBar = false;
    viewSettings.devTools = false;
    viewSettings.defaultContextMenus = false;
    viewSettings.zoomControl = false;
    viewSettings.browserAcceleratorKeys = false;
    viewSettings.passwordAutosave = false;
    viewSettings.generalAutofill = false;
    viewSettings.nonClientRegionSupport = true;
    chromeView_->ApplySettings(viewSettings);
    // The chrome page never leaves our own pages; it carries the tabs' rules all the same,
    // so that one set serves every view and a tab moving to a new web process filters
    // from its first request.
    chromeView_->SetRequestRules(settings_);
    (void)chromeView_->AddWebResourceRequestedFilter(
        engine::RequestFilter{std::string(policy::kInternalOrigin) + "/*", engine::ResourceContext::All});
    (void)chromeView_->Navigate(ChromeUrl());
    // Layout runs before the tabs start, so they are given bounds that already allow for the
    // chrome view.
    Layout();
    StartTabs();
}

// While accounts are being forgotten, navigations are held; when that finishes, each tab open by
// then is told to resume, including those opened by OpenInitialTabs in the meantime.
void BrowserWindow::StartTabs() {
    if (settings::Read(settings_, settings::kForgetAccounts)) {
        holdingNavigations_ = true;
        ForgetAccounts([this] {
            holdingNavigations_ = false;
            for (auto& tab : tabs_) tab->ResumeNavigation();
        });
    }
    OpenInitialTabs();
}

// A blank tab opens only when no URLs were asked for and no tab exists yet. Clearing the list and
// the flag keeps a second call from opening them again.
void BrowserWindow::OpenInitialTabs() {
    if (closing_) return;
    if (initialUrls_.empty() && tabs_.empty()) OpenTab("", true);
    for (const std::string& url : initialUrls_) OpenTab(url, true);
    initialUrls_.clear();
    if (openAdminAtStart_) {
        OpenAdmin();
        openAdminAtStart_ = false;
    }
}

// Only tabs showing our own home page are reloaded, so that they show the new cloud data. An
// update check starts only when none is pending.
void BrowserWindow::OnCloudUpdate() {
    onUiThread_("BrowserWindow::OnCloudUpdate");
    for (auto& tab : tabs_) {
        const std::string& url = tab->CurrentUrl();
        if (tab->HasView() && policy::IsInternalUrl(url) && url.find("home.html") != std::string::npos)
            tab->Navigate(url);
    }
    if (!pendingUpdate_ && services_.cloud)
        pendingUpdate_ = updater::CheckForUpdate(services_.cloud().update, settings_, false);
    SendConfig();
}

void BrowserWindow::PostToChrome(const nlohmann::json& message) {
    onUiThread_("BrowserWindow::PostToChrome");
    // Replacement keeps a page title with broken UTF-8 from stopping the message.
    if (chromeView_) chromeView_->PostWebMessageAsJson(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A task that runs after the window is gone is dropped.
void BrowserWindow::PostTask(std::function<void()> task) {
    std::weak_ptr<int> alive = alive_;
    services_.desktop->Loop().PostTask([alive, task = std::move(task)] {
        if (alive.lock()) task();
    });
}

// An empty parent before the top-level window exists or after it is gone.
os::NativeParent BrowserWindow::Parent() { return window_ ? window_->Parent() : os::NativeParent{}; }

bool BrowserWindow::IsZoomed() const { return window_ && window_->State() == os::WindowState::Maximized; }

// The layout treats kiosk mode like a maximized window.
void BrowserWindow::Layout() {
    if (!window_) return;
    const os::Rect client = window_->ClientRect();
    ViewBounds bounds =
        ComputeLayout(client.Width(), client.Height(), chromeHeight_, IsZoomed() || kiosk_, contentFullscreen_);
    for (auto& tab : tabs_) tab->SetBounds(bounds.tabs);
    if (!chromeView_) return;
    if (contentFullscreen_ && fullscreenNotice_) {
        // Drawn by the browser above the page, which can neither cover nor imitate it.
        chromeView_->SetBounds(FullscreenNoticeBounds(client.Width()));
        chromeView_->SetVisible(!minimized_);
        chromeView_->BringToFront();
        return;
    }
    chromeView_->SetVisible(bounds.chromeVisible);
    chromeView_->SetBounds(bounds.chrome);
}

// Tabs and the chrome view are told only when the minimized state changes. While minimized, layout
// and the maximized message to the chrome page are skipped.
void BrowserWindow::OnSize(int, int, os::WindowState state) {
    const bool nowMinimized = state == os::WindowState::Minimized;
    const bool changed = nowMinimized != minimized_;
    minimized_ = nowMinimized;
    if (changed) {
        for (auto& tab : tabs_) tab->SetMinimized(minimized_);
        if (chromeView_) chromeView_->SetVisible(!minimized_ && !contentFullscreen_);
    }
    if (minimized_) return;
    Layout();
    if (chromeView_) PostToChrome({{"type", "window"}, {"maximized", IsZoomed()}});
}

// Our own pages do not take focus when the window is activated.
void BrowserWindow::OnActivated() {
    tabs::Tab* tab = ActiveTab();
    if (tab && !policy::IsInternalUrl(tab->CurrentUrl())) tab->Focus();
}

// In kiosk mode a close asked for by the desktop is ignored until the window is already closing.
void BrowserWindow::OnCloseRequested() {
    if (kiosk_ && !closing_) return;
    RequestClose();
}

// Destruction of the top-level window ends the UI loop.
void BrowserWindow::OnDestroyed() {
    closing_ = true;
    windowDestroyed_ = true;
    services_.desktop->Loop().Quit();
}

// Ignored when the window has no download manager.
void BrowserWindow::OnDownloadStarting(engine::DownloadStartingArgs& args) {
    if (downloads_) downloads_->OnDownloadStarting(args);
}

}  // namespace browser
