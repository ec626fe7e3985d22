#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/types.h"
#include "engine/virtual_keys.h"

namespace engine {

class View;

// A navigation about to start, in the main document (NavigationStarting) or in a frame
// (FrameNavigationStarting). The delegate sets `cancel` to stop it.
struct NavigationStartingArgs {
    std::string uri;
    bool isUserInitiated = false;
    bool isRedirect = false;
    NavigationKind kind = NavigationKind::NewDocument;
    // The request's headers as the engine will send them.
    Headers requestHeaders;
    bool cancel = false;  // set by the delegate

    // Whether the request carries a header of that name (ASCII case-insensitive).
    bool HasRequestHeader(std::string_view name) const;
};

struct SourceChangedArgs {
    // False when the address changed inside the same document (history.pushState, fragment).
    bool isNewDocument = true;
};

// Error codes of failed navigations; the numbers are the engine's own.
inline constexpr int32_t kWebErrorUnknown = 0;
inline constexpr int32_t kWebErrorCertificateIsInvalid = 5;
inline constexpr int32_t kWebErrorConnectionReset = 10;
inline constexpr int32_t kWebErrorCannotConnect = 12;
inline constexpr int32_t kWebErrorHostNameNotResolved = 13;
inline constexpr int32_t kWebErrorOperationCanceled = 14;

struct NavigationCompletedArgs {
    bool isSuccess = false;
    // Zero on success; otherwise the engine's error code (cancelled navigations included).
    int32_t webErrorStatus = 0;
};

// Held by whoever answers a new-window request later, usually across a view creation.
// Complete it once; a deferral dropped without completion refuses the window. UI thread.
class NewWindowDeferral {
public:
    virtual ~NewWindowDeferral() = default;
    virtual const std::string& Uri() const = 0;
    virtual bool IsUserInitiated() const = 0;
    // Hands over `view` as the page's new window, or refuses with null. The view must have
    // been made with ViewOptions::newWindow set to this deferral; the engine then loads the
    // target into it (the caller does not navigate it). Later calls do nothing.
    virtual void Complete(View* view) = 0;
};

// A page asks for a new window (window.open, a link with a target). Without a deferral
// taken and `handled` false, the engine's default applies: no window opens.
class NewWindowRequestedArgs {
public:
    virtual ~NewWindowRequestedArgs() = default;
    std::string uri;
    bool isUserInitiated = false;
    bool handled = false;  // set by the delegate: the request is answered, nothing opens
    // Takes the answer out of the event; valid after the handler returns.
    virtual std::shared_ptr<NewWindowDeferral> GetDeferral() = 0;
};

struct PermissionRequestedArgs {
    std::string uri;
    PermissionKind kind = PermissionKind::Unknown;
    bool isUserInitiated = false;
    PermissionState state = PermissionState::Default;  // set by the delegate
};

// A navigation to a scheme the engine does not load itself (an app link). Nothing loads
// and the engine never launches it on its own; the delegate decides what to do with it.
struct LaunchingExternalUriSchemeArgs {
    std::string uri;
    std::string initiatingOrigin;
    bool isUserInitiated = false;
    bool cancel = false;  // set by the delegate; the engine's own launch never happens anyway
};

struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// A key pressed while the view has the focus, offered before the page sees it. Only the
// down kinds are raised. Setting `handled` keeps the key from the page and the engine.
struct AcceleratorKeyPressedArgs {
    KeyEventKind kind = KeyEventKind::KeyDown;
    VirtualKey virtualKey = 0;
    // The modifier keys held at the time of the key press.
    KeyModifiers modifiers;
    bool isRepeat = false;
    bool handled = false;  // set by the delegate
};

// A request for a resource the view's filters cover. Respond at most once, during the
// event; a request left unanswered goes on (internal requests left unanswered get a 404).
class WebResourceRequest {
public:
    virtual ~WebResourceRequest() = default;
    virtual const std::string& Uri() const = 0;
    virtual ResourceContext Context() const = 0;
    // Sets a request header, replacing any value the page sent; the request goes on.
    virtual void SetRequestHeader(const std::string& name, const std::string& value) = 0;
    virtual void Respond(int status, const std::string& reason, const Headers& headers, std::string body) = 0;
};

}  // namespace engine
