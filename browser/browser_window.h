#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/thread_check.h"
#include "browser/chrome_protocol.h"
#include "browser/window_layout.h"
#include "browser/window_services.h"
#include "cloud/state.h"
#include "downloads/download_manager.h"
#include "engine/engine.h"
#include "os/desktop.h"
#include "tabs/tab.h"
#include "update/updater.h"

namespace proxy {
class ThrottlingProxy;
}
namespace admin {
class AdminWindow;
}

namespace browser {

class AdminLink;

inline constexpr const char* kWindowTitle = "Vandrel Browser";
// The window's timers, by the ids the customer session knows them by.
inline constexpr os::TimerId kCloseFallbackTimer = 7;
inline constexpr os::TimerId kAccountsFallbackTimer = 8;
inline constexpr os::TimerId kIdleCheckTimer = 9;
inline constexpr os::TimerId kRestartTimer = 42;
inline constexpr os::TimerId kFullscreenNoticeTimer = 57;
// How long the way out of a page's full screen is shown, each time a page enters it.
inline constexpr unsigned kFullscreenNoticeMs = 4000;
inline constexpr unsigned kIdleCheckPeriodMs = 30000;
// Long enough for the admin panel to show that the browser restarts.
inline constexpr unsigned kRestartDelayMs = 1500;
// An admin panel without input for this long is signed out and closed.
inline constexpr uint32_t kAdminSignOutMs = 3 * 60000;
// Tabs open at once; more would only exhaust the machine's memory.
inline constexpr size_t kMaxTabs = 100;

std::string ChromeUrl();

// The one top-level window and the owner of everything visible: the engine environment,
// the chrome view, the tabs in strip order and the download manager. UI thread only.
class BrowserWindow : public os::WindowDelegate, public tabs::TabHost {
public:
    explicit BrowserWindow(WindowServices services);
    ~BrowserWindow() override;
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    // False when the window cannot be made or is already gone. A missing engine leaves it
    // up until its alert is answered, so the loop must run. The proxy, not owned, may be
    // null and must outlive the window.
    bool Create(std::vector<std::string> urls, bool openPanel, proxy::ThrottlingProxy* proxy);

    // The command-line receiver: a line forwarded by a second start.
    void ReceiveCommandLine(const std::string& forwardLine);
    void PostToChrome(const nlohmann::json& message);
    void HandleChromeMessage(const nlohmann::json& command);
    // The shortcut handler of every view; true when the key was used.
    bool HandleAccelerator(engine::VirtualKey key, engine::KeyModifiers mods) override;

    // The cloud panel's content changed.
    void OnCloudUpdate();
    // The café's managed settings changed on disk: every consumer takes them up as after a
    // save, and an open panel shows them.
    void OnManagedChange();
    const std::optional<updater::Info>& PendingUpdate() const { return pendingUpdate_; }

    // The tab collection.
    void OpenTab(const std::string& url, bool activate);
    void OpenTabForNewWindow(std::shared_ptr<engine::NewWindowDeferral> deferral) override;
    void ActivateTab(int32_t id);
    tabs::Tab* ActiveTab();
    void CloseTab(int32_t id) override;
    void CycleTabs(bool backwards);
    const std::vector<std::unique_ptr<tabs::Tab>>& Tabs() const { return tabs_; }
    int32_t ActiveTabId() const { return activeTabId_; }
    int ChromeHeight() const { return chromeHeight_; }
    bool CustomerActivity() const { return customerActivity_; }

    // Kiosk mode: the window covers its monitor above everything, its buttons and the
    // desktop's shortcuts do nothing, and no view reaches a dialog of the system. Leaving
    // it puts the earlier placement back, maximised.
    void SetKioskMode(bool on);
    bool ContentFullscreen() const { return contentFullscreen_; }

    // The admin panel: opened, or brought to the front when it is open.
    void OpenAdmin();
    // The panel was asked to close: it is disposed of through a posted task.
    void AdminClosed();
    // Disposes of the panel now, for a window that goes.
    void CloseAdmin();
    bool AdminOpen() const { return admin_ != nullptr; }
    admin::AdminWindow* Admin() const { return admin_.get(); }

    // The customer session (customer_session.cpp); the admin panel's entries.
    // Clears every kind of browsing data; `done` runs once, on the UI thread, with success.
    void ClearBrowsingData(std::function<void(bool)> done);
    // Closes the window after clearing what the settings ask for, waiting 4 s at most.
    void RequestClose();
    // Takes up the settings just saved (settings_save.cpp): every consumer of the list
    // there gets the new copy. `previous` is the document from before the save. True when
    // the browser restarts to apply them.
    bool ApplySettings(const nlohmann::json& previous);
    // The consumers of a settings save, by name, in the order they take it up.
    static std::vector<std::string> SettingsConsumerNames();

    // os::WindowDelegate
    void OnSize(int width, int height, os::WindowState state) override;
    void OnActivated() override;
    void OnCloseRequested() override;
    void OnDestroyed() override;

private:
    class ChromeDelegate;
    friend class AdminLink;

    // The window's copy of the settings, replaced whole.
    void TakeSettings(nlohmann::json settings);
    void CreateEnvironment();
    void OnEnvironmentCreated(engine::Result code, std::unique_ptr<engine::Environment> environment);
    void CreateChrome();
    void OnChromeCreated(engine::Result code, std::unique_ptr<engine::View> view);
    // Opens the first tabs; with accounts to forget, their pages wait for it.
    void StartTabs();
    void OpenInitialTabs();
    void ShowEngineFailure(bool runtimeMissing);
    void Layout();
    bool IsZoomed() const;
    void SendConfig();
    void SendTabs();
    void OnChromeWebMessage(const std::string& source, const std::string& json);
    void HandleWindowCommand(const std::string& action);
    void HandleDownloadCommand(const std::string& action, int32_t id);
    void RunKeyAction(KeyAction action);
    void SetContentFullscreen(bool fullscreen);
    void ShowFullscreenNotice(bool show);

    // One consumer of a settings save: what it takes up from the window's new copy.
    struct SettingsConsumer {
        const char* name;
        void (BrowserWindow::*apply)();
    };
    static const std::vector<SettingsConsumer>& SettingsConsumers();
    void ApplySettingsToTabs();
    void ApplySettingsToChromeView();
    void ApplySettingsToProxy();
    void ApplyKioskSetting();

    // The customer session's steps (customer_session.cpp).
    void EndSession();
    // `then` runs exactly once: when the accounts are cleared, or at the latest after 4 s.
    void ForgetAccounts(std::function<void()> then);
    void FinishForgetAccounts();
    void FinishClose();
    void Restart();
    void CheckIdle();
    void CloseAllTabs();
    // The engine profile behind the chrome view; null without one.
    engine::Profile* Profile();
    // The desktop's default-browser choice, asked for by the chrome page or the panel.
    void SetDefaultBrowser();

    // tabs::TabHost
    engine::Environment* Environment() override { return environment_.get(); }
    os::NativeParent Parent() override;
    const nlohmann::json& WindowSettings() const override { return settings_; }
    std::shared_ptr<const policy::CompiledPolicy> WindowPolicy() override;
    const std::string& PageScriptToken() const override { return pageScriptToken_; }
    bool NavigationsHeld() const override { return holdingNavigations_; }
    void PostTask(std::function<void()> task) override;
    void OnTabReady(tabs::Tab& tab) override;
    void OnTabChanged(tabs::Tab& tab) override;
    void OnTabFullscreen(tabs::Tab& tab, bool fullscreen) override;
    void OnDownloadStarting(engine::DownloadStartingArgs& args) override;
    uint32_t OpenAppLink(const std::string& uri) override { return services_.desktop->OpenUri(uri); }

    size_t IndexOf(int32_t id) const;

    const app::UiThreadCheck onUiThread_;
    WindowServices services_;
    std::unique_ptr<os::Window> window_;
    std::unique_ptr<engine::Environment> environment_;
    std::unique_ptr<ChromeDelegate> chromeDelegate_;
    std::unique_ptr<engine::View> chromeView_;
    std::vector<std::unique_ptr<tabs::Tab>> tabs_;
    int32_t activeTabId_ = 0;
    bool minimized_ = false;
    int32_t nextTabId_ = 1;
    int chromeHeight_ = kDefaultChromeHeight;
    bool kiosk_ = false;
    bool contentFullscreen_ = false;
    // The chrome view shows only the way out, small and above the page.
    bool fullscreenNotice_ = false;
    os::Placement savedPlacement_;
    // Written only on entering content full screen; absent until then.
    std::optional<os::WindowStyle> savedStyle_;
    bool closing_ = false;
    bool customerActivity_ = false;
    std::function<void()> pendingAccountsDone_;
    // A customer's session ended: the next one's pages get a new network session.
    bool networkSessionToRenew_ = false;
    // Which account clearing the pending continuation waits for: a late answer to an
    // earlier one must not end a later one.
    uint64_t accountsClearing_ = 0;
    // At start, while the last customer's accounts are forgotten: the first tabs' views
    // and web processes start meanwhile, their pages after.
    bool holdingNavigations_ = false;
    bool windowDestroyed_ = false;
    std::optional<updater::Info> pendingUpdate_;
    bool updateBannerDismissed_ = false;
    bool adminOpensUpdate_ = false;
    std::vector<std::string> initialUrls_;
    bool openAdminAtStart_ = false;
    nlohmann::json settings_ = nlohmann::json::object();
    // Of settings_, made when a tab first asks; TakeSettings drops it.
    std::shared_ptr<const policy::CompiledPolicy> windowPolicy_;
    std::string pageScriptToken_;
    proxy::ThrottlingProxy* proxy_ = nullptr;
    std::shared_ptr<downloads::DownloadManager> downloads_;
    std::unique_ptr<AdminLink> adminLink_;
    std::unique_ptr<admin::AdminWindow> admin_;
    // Work posted from other threads checks this before it touches the window.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace browser
