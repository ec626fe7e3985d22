#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "admin/admin_host.h"
#include "admin/login_guard.h"
#include "app/thread_check.h"
#include "engine/engine.h"
#include "os/window.h"

namespace admin {

inline constexpr int kPanelWidth = 1040;
inline constexpr int kPanelHeight = 780;
inline constexpr int kPanelMinWidth = 720;
inline constexpr int kPanelMinHeight = 520;
// Longer passwords are refused unchecked: no one types them, and each check derives a key.
inline constexpr std::size_t kMaxPasswordBytes = 1024;
// A larger "config" is refused whole: the settings document is a few kilobytes.
inline constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

// "Control panel" in the UI language, then " — Vandrel Browser".
std::string PanelTitle(const nlohmann::json& settings);
// The admin page's URL, and whether a URL is that page (with a query or fragment at most).
std::string AdminPageUrl();
bool IsAdminPageUrl(const std::string& url);

// The operator's control panel: a window of its own owned by the main window, one engine
// view on the admin page, and the page's command protocol behind a password. UI thread
// only. Replies that finish later reach the page only while this panel lives.
class AdminWindow : public os::WindowDelegate, public engine::ViewDelegate {
public:
    // The host and the guard must outlive the panel.
    AdminWindow(AdminHost& host, LoginGuard& guard);
    ~AdminWindow() override;
    AdminWindow(const AdminWindow&) = delete;
    AdminWindow& operator=(const AdminWindow&) = delete;

    // Shows the window and starts making the view; false when the window cannot be made.
    bool Create();
    void OnWebMessage(const nlohmann::json& message);
    void Reply(nlohmann::json result, const nlohmann::json& reqId);
    nlohmann::json StatusJson();
    nlohmann::json UpdateJson();
    void BringToFront();
    // The settings in force changed without a save of the panel's (the managed files): the
    // page is sent them, and the view takes the new request rules.
    void SettingsChanged();
    // Closes the view and the window; deferred replies still on their way are dropped.
    void Destroy();

    bool Authenticated() const { return authenticated_; }
    // The desktop's tick of the last input in the panel (or of its opening).
    uint32_t LastInputTick() const { return lastInputTick_; }
    // Asked to close: hidden, waiting for its owner to dispose of it.
    bool Closing() const { return hidden_; }
    os::Window* Window() const { return window_.get(); }
    engine::View* View() const { return view_.get(); }

    // os::WindowDelegate
    void OnSize(int width, int height, os::WindowState state) override;
    void OnCloseRequested() override;

    // engine::ViewDelegate
    void WebResourceRequested(engine::WebResourceRequest& request) override;
    void NavigationStarting(engine::NavigationStartingArgs& args) override;
    void FrameNavigationStarting(engine::NavigationStartingArgs& args) override;
    void NewWindowRequested(engine::NewWindowRequestedArgs& args) override;
    void ProcessFailed(engine::ProcessFailedKind kind) override;
    void WebMessageReceived(const std::string& source, const std::string& json) override;

private:
    void OnViewCreated(engine::Result code, std::unique_ptr<engine::View> view);
    void Login(const nlohmann::json& message, const nlohmann::json& reqId);
    void Save(const nlohmann::json& message, const nlohmann::json& reqId);
    void ChangePassword(const nlohmann::json& message, const nlohmann::json& reqId);
    void PickFolder(const nlohmann::json& reqId);
    void InstallTools(const nlohmann::json& message, const nlohmann::json& reqId);
    void ClearData(const nlohmann::json& reqId);
    void UpdateInstall(const nlohmann::json& reqId);
    void UpdateSkip(const nlohmann::json& message, const nlohmann::json& reqId);
    nlohmann::json Welcome();
    void Send(const nlohmann::json& message);

    AdminHost& host_;
    LoginGuard& guard_;
    const app::UiThreadCheck onUiThread_;
    std::unique_ptr<os::Window> window_;
    std::unique_ptr<engine::View> view_;
    bool authenticated_ = false;
    bool hidden_ = false;
    uint32_t lastInputTick_ = 0;
    // Work finishing later holds a weak reference and finds it gone once the panel is.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace admin
