#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/state.h"
#include "engine/engine.h"
#include "os/desktop.h"
#include "update/updater.h"

namespace proxy {
class ThrottlingProxy;
}

namespace browser {

inline constexpr const char* kWindowTitle = "Vandrel Browser";
inline constexpr int kDefaultChromeHeight = 84;
inline constexpr int kRestoreMaxWidth = 1366;
inline constexpr int kRestoreMaxHeight = 860;
// The band above the chrome view that belongs to the resize border.
inline constexpr int kTopResizeBand = 4;

// min(work area, 1366 × 860), centred in the work area by integer halves.
os::Rect RestoreRect(const os::Rect& workArea);

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};
// The settings' theme "titlebar_bg" when it is "#" and six hexadecimal digits, else #35363a.
Rgb TitlebarColour(const nlohmann::json& settings);

struct ViewBounds {
    os::Rect chrome;
    bool chromeVisible;
    os::Rect tabs;
};
ViewBounds ComputeLayout(int width, int height, int chromeHeight, bool zoomedOrKiosk, bool contentFullscreen);

std::string InternalPageUrl(const std::string& page);

// The one top-level window and the owner of everything visible: the engine environment,
// the chrome view and the tab below it. UI thread only.
class BrowserWindow : public os::WindowDelegate {
public:
    BrowserWindow(os::Desktop& desktop, engine::Backend& engine);
    ~BrowserWindow() override;
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    // False when the window cannot be made, or is already gone because the engine was
    // refused at once. The proxy, not owned, may be null and must outlive the window.
    bool Create(std::vector<std::string> urls, bool openPanel, proxy::ThrottlingProxy* proxy);

    // A command line forwarded by a second start.
    void ReceiveCommandLine(const std::string& forwardLine);

    void PostToChrome(const nlohmann::json& message);

    // The cloud panel's content changed: the start page reloads to show it, and an update
    // offer is looked for once.
    void OnCloudUpdate(const cloud::State& state);
    const std::optional<updater::Info>& PendingUpdate() const { return pendingUpdate_; }

    // os::WindowDelegate
    void OnSize(int width, int height, os::WindowState state) override;
    void OnActivated() override {}
    void OnCloseRequested() override;
    void OnDestroyed() override;

private:
    class ChromeDelegate;
    class TabDelegate;

    void CreateEnvironment();
    void CreateChrome();
    void OpenInitialTabs();
    void OpenTab(const std::string& url);
    void OpenAdmin();
    void EndSession();
    void RequestClose();
    void Layout();
    void HandleChromeMessage(const std::string& source, const std::string& json);
    bool IsZoomed() const;

    os::Desktop& desktop_;
    engine::Backend& engine_;
    std::unique_ptr<os::Window> window_;
    std::unique_ptr<engine::Environment> environment_;
    std::unique_ptr<ChromeDelegate> chromeDelegate_;
    std::unique_ptr<engine::View> chromeView_;
    // Until the tab collection arrives the window has one tab: this view below the chrome.
    std::unique_ptr<TabDelegate> tabDelegate_;
    std::unique_ptr<engine::View> tabView_;
    std::string pendingTabUrl_;
    bool tabViewRequested_ = false;
    bool minimized_ = false;
    int chromeHeight_ = kDefaultChromeHeight;
    bool kiosk_ = false;
    bool contentFullscreen_ = false;
    bool closing_ = false;
    std::vector<std::string> initialUrls_;
    bool openAdminAtStart_ = false;
    proxy::ThrottlingProxy* proxy_ = nullptr;
    std::optional<updater::Info> pendingUpdate_;
    // Work posted from other threads checks this before it touches the window.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    nlohmann::json settings_ = nlohmann::json::object();
};

}  // namespace browser
