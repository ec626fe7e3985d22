#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/download.h"
#include "engine/events.h"
#include "engine/profile.h"
#include "engine/request_filter.h"
#include "engine/types.h"
#include "os/geometry.h"

namespace engine {

// Per-view engine settings. Defaults are the engine's own; a setting the backend has no
// counterpart for is ignored (the behaviour it would switch is then simply absent).
struct ViewSettings {
    bool statusBar = true;
    bool devTools = true;
    bool defaultContextMenus = true;
    bool zoomControl = true;
    bool defaultScriptDialogs = true;
    bool builtInErrorPage = true;
    // The engine's own keyboard shortcuts; our handler sees keys first either way.
    bool browserAcceleratorKeys = true;
    bool passwordAutosave = true;
    bool generalAutofill = true;
    bool swipeNavigation = true;
    // The page may mark regions that drag the window.
    bool nonClientRegionSupport = false;
};

// Receives one view's events on the UI thread. The delegate must outlive the view; no
// event is raised after the view is destroyed or closed.
class ViewDelegate {
public:
    virtual ~ViewDelegate() = default;
    // Main-document navigation; raised once the engine knows it is the main document.
    virtual void NavigationStarting(NavigationStartingArgs&) {}
    virtual void FrameNavigationStarting(NavigationStartingArgs&) {}
    virtual void SourceChanged(const SourceChangedArgs&) {}
    virtual void NavigationCompleted(const NavigationCompletedArgs&) {}
    // CanGoBack or CanGoForward may have changed.
    virtual void HistoryChanged() {}
    virtual void DocumentTitleChanged() {}
    virtual void ContainsFullScreenElementChanged() {}
    virtual void NewWindowRequested(NewWindowRequestedArgs&) {}
    // The page called window.close(); the view stays until its owner closes it.
    virtual void WindowCloseRequested() {}
    virtual void PermissionRequested(PermissionRequestedArgs&) {}
    virtual void WebResourceRequested(WebResourceRequest&) {}
    virtual void ProcessFailed(ProcessFailedKind) {}
    // `source` is the view's current URL, in our own (https) form for internal pages.
    // Raised only for views made with ViewOptions::webMessages.
    virtual void WebMessageReceived(const std::string& /*source*/, const std::string& /*json*/) {}
    // A download begins in the view; its operation raises its own events from then on.
    virtual void DownloadStarting(DownloadStartingArgs&) {}
    virtual void IsDocumentPlayingAudioChanged() {}
    virtual void FaviconChanged() {}
    virtual void LaunchingExternalUriScheme(LaunchingExternalUriSchemeArgs&) {}
    virtual void AcceleratorKeyPressed(AcceleratorKeyPressedArgs&) {}
};

struct ViewOptions {
    // Only the chrome and admin views may post messages to the host; site tabs never can.
    bool webMessages = false;
    // The browser's own pages: the view shows only what the host navigates it to. Every
    // other navigation (a link, a script, a form, history, a dropped link or file) is
    // refused before it starts, and nothing can be dropped on the view.
    bool hostPagesOnly = false;
    // When set, the view becomes the new window of that request (complete it with the view).
    std::shared_ptr<NewWindowDeferral> newWindow;
};

// One engine view inside a window. UI thread only. Destroying the view closes it; no
// event or completion of the view runs afterwards.
class View {
public:
    virtual ~View() = default;

    // Settings and appearance.
    virtual void ApplySettings(const ViewSettings& settings) = 0;
    // The view's settings copy: its requests to blocked hosts are refused, and marked for YouTube.
    virtual void SetRequestRules(const nlohmann::json& settings) = 0;
    // Opaque colour shown where the page paints nothing; kNoInterface when unsupported.
    virtual Result SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void SetBounds(const os::Rect& bounds) = 0;
    virtual void SetVisible(bool visible) = 0;
    // Draws the view above the window's other views, until another is raised or made.
    virtual void BringToFront() = 0;
    // Moves the keyboard focus into the view.
    virtual void Focus() = 0;
    // Removes the view from its window; no event or completion follows.
    virtual void Close() = 0;

    // Navigation. A failing return means the engine refused at once.
    virtual Result Navigate(const std::string& uri) = 0;
    // A GET navigation carrying extra request headers; kNoInterface when unsupported.
    virtual Result NavigateWithHeaders(const std::string& uri, const Headers& headers) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Reload() = 0;
    virtual void Stop() = 0;

    // State.
    virtual std::string Source() const = 0;
    virtual std::string DocumentTitle() const = 0;
    virtual bool CanGoBack() const = 0;
    virtual bool CanGoForward() const = 0;
    virtual bool ContainsFullScreenElement() const = 0;
    // Absent when the backend cannot tell.
    virtual std::optional<bool> IsDocumentPlayingAudio() const = 0;
    // Empty when the page has no icon or the backend cannot tell.
    virtual std::string FaviconUri() const = 0;

    // Scripts. Completions run later on the UI thread, never after the view is destroyed.
    virtual void ExecuteScript(const std::string& script, std::function<void(Result, std::string json)> done) = 0;
    // Runs the script at the start of every later document, in every frame; the
    // completion gets the id that removes it.
    virtual void AddScriptToExecuteOnDocumentCreated(const std::string& script,
                                                     std::function<void(Result, std::string id)> done) = 0;
    virtual void RemoveScriptToExecuteOnDocumentCreated(const std::string& id) = 0;

    // Requests a filter covers reach WebResourceRequested (all request sources).
    virtual Result AddWebResourceRequestedFilter(const RequestFilter& filter) = 0;
    virtual Result RemoveWebResourceRequestedFilter(const RequestFilter& filter) = 0;

    // Delivered to the page's window.chrome.webview "message" listeners as parsed JSON;
    // ignored by views made without ViewOptions::webMessages.
    virtual void PostWebMessageAsJson(const std::string& json) = 0;

    // The stored data of the view's environment; null when the backend offers none. Valid
    // while the view lives.
    virtual Profile* GetProfile() = 0;
};

}  // namespace engine
