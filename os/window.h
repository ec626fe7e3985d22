#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/geometry.h"

namespace os {

enum class WindowState { Normal, Maximized, Minimized, Fullscreen };

// Normal: undecorated, with our resize frame while not maximised. FullScreen: the whole
// monitor, no frame.
enum class WindowStyle { Normal, FullScreen };

// Where a window is, saved before it covers the monitor and put back afterwards.
struct Placement {
    Rect normal;  // screen coordinates of the window when neither maximised nor full screen
    bool maximized = false;
    bool operator==(const Placement&) const = default;
};

// Where an engine view is placed: the window's drawing area. Opaque to the logic; only
// the engine backend of the same desktop knows what it is.
struct NativeParent {
    void* handle = nullptr;
};

// Receives a window's events on the UI thread. The delegate must outlive the window.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // The drawing area's size or the window's state changed.
    virtual void OnSize(int /*width*/, int /*height*/, WindowState) {}
    virtual void OnActivated() {}
    // The user or the desktop asked to close; the window stays until Destroy.
    virtual void OnCloseRequested() {}
    virtual void OnDestroyed() {}
};

class Window {
public:
    virtual ~Window() = default;

    virtual void SetTitle(const std::string& title) = 0;
    // Shows the window maximised; `restore` is its size and place when restored.
    virtual void ShowMaximized(const Rect& restore) = 0;
    virtual WindowState State() const = 0;
    // The drawing area in pixels, origin at its top-left corner.
    virtual Rect ClientRect() const = 0;
    virtual void Restore() = 0;
    virtual void Minimize() = 0;
    virtual void Maximize() = 0;
    // Lets the user move the window with the pointer button that is down now.
    virtual void BeginMoveDrag() = 0;
    // Brings the window to the front (a forwarded command line).
    virtual void Present() = 0;
    // Takes the window off the screen at once; it lives on until Destroy.
    virtual void Hide() = 0;
    virtual NativeParent Parent() = 0;
    virtual WindowStyle Style() const = 0;
    // FullScreen covers the window's monitor; where the window manager refuses, the window
    // is still moved over as much of the monitor as it allows.
    virtual void SetStyle(WindowStyle style) = 0;
    virtual Placement GetPlacement() const = 0;
    virtual void SetPlacement(const Placement& placement) = 0;
    // Above every other window, docks and panels included.
    virtual void SetKeepAbove(bool above) = 0;
    // While the window has the keyboard, the desktop's own shortcuts (switching and closing
    // windows, the system menu keys) reach the window instead.
    virtual void SetSystemShortcutsInhibited(bool inhibited) = 0;
    // Fills the drawing area where no view covers it.
    virtual void SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) = 0;
    // Destroys the window now; OnDestroyed follows.
    virtual void Destroy() = 0;
};

}  // namespace os
