#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/download.h"
#include "os/geometry.h"
#include "os/window.h"

namespace engine {

// Result codes are signed 32-bit numbers, 0 for success, logged as they are.
using Result = int32_t;
inline constexpr Result kOk = 0;
inline constexpr Result kFail = static_cast<Result>(0x80004005);
inline constexpr Result kNotImplemented = static_cast<Result>(0x80004001);

// The engine's profile lock, inside the user data folder: held while an environment
// lives on that folder, so a new start can wait for a previous engine to go.
std::string LockFilePath(const std::string& userDataFolder);

struct EnvironmentOptions {
    std::string userDataFolder;
    std::string language;     // e.g. "ar-EG"
    std::string proxyServer;  // "127.0.0.1:PORT", or empty for a direct connection
};

struct NavigationStartingArgs {
    std::string uri;
    bool isUserInitiated = false;
    bool isRedirect = false;
    bool cancel = false;  // set by the delegate
};

struct NewWindowRequestedArgs {
    std::string uri;
    bool isUserInitiated = false;
    bool handled = false;  // set by the delegate: no window opens
};

// A request for a resource the view's filters cover. Respond once; a request the
// delegate leaves unanswered gets a 404.
class WebResourceRequest {
public:
    virtual ~WebResourceRequest() = default;
    virtual const std::string& Uri() const = 0;
    virtual void Respond(int status, const std::string& reason,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         std::string body) = 0;
};

enum class ProcessFailedKind { RenderProcessExited, RenderProcessUnresponsive, Other };

// Receives one view's events on the UI thread. The delegate must outlive the view.
class ViewDelegate {
public:
    virtual ~ViewDelegate() = default;
    virtual void NavigationStarting(NavigationStartingArgs&) {}
    virtual void SourceChanged() {}
    virtual void NavigationCompleted(bool /*success*/) {}
    virtual void DocumentTitleChanged() {}
    virtual void NewWindowRequested(NewWindowRequestedArgs&) {}
    virtual void WebResourceRequested(WebResourceRequest&) {}
    // `source` is the view's current URL, in our own (https) form for internal pages.
    virtual void WebMessageReceived(const std::string& /*source*/, const std::string& /*json*/) {}
    virtual void ProcessFailed(ProcessFailedKind) {}
    // A download begins in the view; its operation raises its own events from then on.
    virtual void DownloadStarting(DownloadStartingArgs&) {}
};

struct ViewOptions {
    // Only the chrome and admin views may post messages to the host; site tabs never can.
    bool webMessages = false;
    bool devTools = false;
    bool contextMenus = false;
    bool zoomControl = false;
};

class View {
public:
    virtual ~View() = default;

    virtual void Navigate(const std::string& uri) = 0;
    virtual std::string Source() const = 0;
    virtual std::string DocumentTitle() const = 0;
    // Delivered to the page's window.chrome.webview "message" listeners as parsed JSON.
    virtual void PostWebMessageAsJson(const std::string& json) = 0;
    virtual void ExecuteScript(const std::string& script,
                               std::function<void(Result, std::string json)> done) = 0;
    // Internal-origin URLs matching the prefix reach WebResourceRequested.
    virtual void AddWebResourceRequestedFilter(const std::string& uriPrefix) = 0;
    // The view's settings copy: its requests to blocked hosts are refused, and marked for YouTube.
    virtual void SetRequestRules(const nlohmann::json& settings) = 0;
    virtual void SetBounds(const os::Rect& bounds) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void Focus() = 0;
    virtual void SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) = 0;
    // Removes the view from its window; no event follows.
    virtual void Close() = 0;
};

// Shared by every view of the window; made once per process.
class Environment {
public:
    virtual ~Environment() = default;
    virtual const EnvironmentOptions& Options() const = 0;
    // The completion runs on the UI thread; on failure the view is null.
    virtual void CreateView(os::NativeParent parent, const ViewOptions& options, ViewDelegate* delegate,
                            std::function<void(Result, std::unique_ptr<View>)> done) = 0;
};

// The backend a process runs on: WebKitGTK in the browser, the fake in tests.
class Backend {
public:
    virtual ~Backend() = default;
    // A failing return means the engine is missing; the completion then never runs.
    virtual Result CreateEnvironment(const EnvironmentOptions& options,
                                     std::function<void(Result, std::unique_ptr<Environment>)> done) = 0;
};

}  // namespace engine
