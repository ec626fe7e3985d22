#include "os/gtk/gtk_desktop.h"

#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

#include "app/clock.h"
#include "os/frame.h"
#include "os/graphics.h"
#include "os/gtk/canvas.h"
#include "os/gtk/gtk_ui_loop.h"
#include "os/gtk/wayland_idle.h"

namespace os::gtk {
namespace {

constexpr int kDisplayTries = 20;
constexpr gulong kDisplayRetryPauseUs = 250000;
// How long a window manager that advertises full screen has to grant it.
constexpr guint kFullScreenGraceMs = 1500;

uint32_t MonotonicTick() { return static_cast<uint32_t>(app::MonotonicMs()); }

// Input that reached one of our windows: the last-input time when the display cannot say.
bool IsUserInput(GdkEventType type) {
    switch (type) {
        case GDK_KEY_PRESS:
        case GDK_BUTTON_PRESS:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL:
        case GDK_TOUCH_BEGIN:
            return true;
        default:
            return false;
    }
}

GdkSurfaceEdge GdkEdgeOf(FrameEdge edge) {
    switch (edge) {
        case FrameEdge::North: return GDK_SURFACE_EDGE_NORTH;
        case FrameEdge::NorthEast: return GDK_SURFACE_EDGE_NORTH_EAST;
        case FrameEdge::East: return GDK_SURFACE_EDGE_EAST;
        case FrameEdge::SouthEast: return GDK_SURFACE_EDGE_SOUTH_EAST;
        case FrameEdge::South: return GDK_SURFACE_EDGE_SOUTH;
        case FrameEdge::SouthWest: return GDK_SURFACE_EDGE_SOUTH_WEST;
        case FrameEdge::West: return GDK_SURFACE_EDGE_WEST;
        case FrameEdge::NorthWest:
        case FrameEdge::Inside: break;
    }
    return GDK_SURFACE_EDGE_NORTH_WEST;
}

// A _NET_WM_STATE change is asked of the window manager, as its hints standard says, by a
// client message to the root window.
void SendWmState(Display* display, ::Window xid, bool add, const char* state) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, state, False));
    event.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

class GtkTopLevel : public Window {
public:
    GtkTopLevel(const std::string& title, WindowDelegate* delegate, uint32_t* lastInput)
        : delegate_(delegate), lastInput_(lastInput) {
        window_ = GTK_WINDOW(gtk_window_new());
        g_object_ref_sink(window_);
        // Capture phase: the window sees what goes on to the engine's views inside it.
        GtkEventController* input = gtk_event_controller_legacy_new();
        gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
        g_signal_connect(input, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
            if (IsUserInput(gdk_event_get_event_type(event))) *static_cast<GtkTopLevel*>(self)->lastInput_ = MonotonicTick();
            return FALSE;
        }), this);
        gtk_widget_add_controller(GTK_WIDGET(window_), input);
        gtk_window_set_title(window_, title.c_str());
        canvas_ = CanvasNew([this](int, int) { ReportSize(); });
        gtk_window_set_child(window_, canvas_);
        GtkGesture* press = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), GDK_BUTTON_PRIMARY);
        g_signal_connect(press, "pressed", G_CALLBACK(+[](GtkGestureClick* gesture, int, double x, double y,
                                                         gpointer self) {
            static_cast<GtkTopLevel*>(self)->OnPressed(GTK_GESTURE(gesture), x, y);
        }), this);
        gtk_widget_add_controller(GTK_WIDGET(window_), GTK_EVENT_CONTROLLER(press));
        // Sees the pointer before any view, which keeps its events all the same.
        GtkEventController* pointer = gtk_event_controller_legacy_new();
        gtk_event_controller_set_propagation_phase(pointer, GTK_PHASE_CAPTURE);
        g_signal_connect(pointer, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event,
                                                        gpointer self) -> gboolean {
            static_cast<GtkTopLevel*>(self)->OnPointerEvent(event);
            return FALSE;
        }), this);
        gtk_widget_add_controller(GTK_WIDGET(window_), pointer);
        g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
            static_cast<GtkTopLevel*>(self)->delegate_->OnCloseRequested();
            return TRUE;
        }), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
            static_cast<GtkTopLevel*>(self)->OnGtkDestroyed();
        }), this);
        g_signal_connect(window_, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer self) {
            if (gtk_window_is_active(GTK_WINDOW(w))) static_cast<GtkTopLevel*>(self)->delegate_->OnActivated();
        }), this);
        auto onState = +[](GObject*, GParamSpec*, gpointer self) { static_cast<GtkTopLevel*>(self)->OnStateChanged(); };
        g_signal_connect(window_, "notify::maximized", G_CALLBACK(onState), this);
        g_signal_connect(window_, "notify::fullscreened", G_CALLBACK(onState), this);
        g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
            static_cast<GtkTopLevel*>(self)->OnRealized();
        }), this);
        // What was asked before the window was on screen takes effect once it is.
        g_signal_connect(window_, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* self = static_cast<GtkTopLevel*>(data);
            self->CoverMonitorWithoutWindowManager();
            self->ApplyKeepAbove();
            self->ApplyShortcutInhibition();
        }), this);
    }

    ~GtkTopLevel() override {
        if (fullScreenWatch_) g_source_remove(fullScreenWatch_);
        if (xDisplay_) g_signal_handlers_disconnect_by_data(xDisplay_, this);
        if (window_) {
            g_signal_handlers_disconnect_by_data(window_, this);
            if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_)))
                g_signal_handlers_disconnect_by_data(surface, this);
            if (alive_) gtk_window_destroy(window_);
            g_object_unref(window_);
        }
    }

    void SetTitle(const std::string& title) override {
        if (alive_) gtk_window_set_title(window_, title.c_str());
    }

    void ShowMaximized(const Rect& restore) override {
        if (!alive_) return;
        // The main window: the chrome page draws its title bar and the frame is ours
        // (UpdateFrame); owned windows keep the window manager's.
        framed_ = true;
        gtk_window_set_decorated(window_, FALSE);
        gtk_widget_set_size_request(GTK_WIDGET(window_), kMinWindowWidth, kMinWindowHeight);
        UpdateFrame();
        restore_ = restore;
        normal_ = restore;
        settling_ = true;
        gtk_window_set_default_size(window_, restore.Width(), restore.Height());
        gtk_window_maximize(window_);
        gtk_window_present(window_);
    }

    WindowState State() const override {
        if (!alive_) return WindowState::Normal;
        if (gtk_window_is_fullscreen(window_)) return WindowState::Fullscreen;
        if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_))) {
            if (GDK_IS_TOPLEVEL(surface) &&
                (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
                return WindowState::Minimized;
        }
        if (gtk_window_is_maximized(window_)) return WindowState::Maximized;
        return WindowState::Normal;
    }

    Rect ClientRect() const override { return alive_ ? CanvasSize(canvas_) : Rect{}; }

    void Restore() override {
        if (!alive_) return;
        settling_ = true;
        if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
        gtk_window_present(window_);
    }

    void Minimize() override {
        if (!alive_) return;
        RememberNormalRect();
        settling_ = true;
        gtk_window_minimize(window_);
    }

    void Maximize() override {
        if (!alive_) return;
        RememberNormalRect();
        settling_ = true;
        gtk_window_maximize(window_);
    }

    void BeginMoveDrag() override {
        if (!alive_) return;
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer || !GDK_IS_TOPLEVEL(surface)) return;
        settling_ = false;
        // The move starts only once the pointer leaves the drag threshold with the button
        // still down: a window manager's move would swallow the release, and with it the
        // second click of a double click on the title area.
        GdkModifierType buttons{};
        gdk_surface_get_device_position(surface, pointer, &moveFromX_, &moveFromY_, &buttons);
        moveArmed_ = (buttons & GDK_BUTTON1_MASK) != 0;
    }

    void Present() override {
        if (alive_) gtk_window_present(window_);
    }

    void Hide() override {
        if (alive_) gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    }

    // Shows this window as `owner`'s: transient for it, centred on it, at least the
    // minimum size, and above it when asked.
    void ShowOwned(GtkTopLevel& owner, const OwnedWindowOptions& options) {
        if (!alive_) return;
        restore_ = CentredOn(owner.ScreenRect(), options.width, options.height);
        keepAbove_ = options.keepAbove;
        if (GtkWindow* parent = owner.Handle()) {
            gtk_window_set_transient_for(window_, parent);
            gtk_window_set_destroy_with_parent(window_, TRUE);
        }
        gtk_widget_set_size_request(GTK_WIDGET(window_), options.minWidth, options.minHeight);
        gtk_window_set_default_size(window_, options.width, options.height);
        gtk_window_present(window_);
    }

    // Where the window stands on the screen; its size alone when the desktop cannot say.
    Rect ScreenRect() const {
        if (!alive_) return Rect{};
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        if (!surface) return Rect{};
        Rect rect{0, 0, gdk_surface_get_width(surface), gdk_surface_get_height(surface)};
        if (GDK_IS_X11_SURFACE(surface)) {
            // The server's own figures: GDK learns of a new size only after the notices
            // that OnConfigured reads.
            Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
            const ::Window xid = gdk_x11_surface_get_xid(surface);
            ::Window root = 0, child = 0;
            int x = 0, y = 0;
            unsigned width = 0, height = 0, border = 0, depth = 0;
            if (XGetGeometry(display, xid, &root, &x, &y, &width, &height, &border, &depth))
                rect = Rect{0, 0, static_cast<int>(width), static_cast<int>(height)};
            if (XTranslateCoordinates(display, xid, root ? root : DefaultRootWindow(display), 0, 0, &x, &y, &child))
                rect = Rect{x, y, x + rect.Width(), y + rect.Height()};
        }
        return rect;
    }

    GtkWindow* Handle() const { return alive_ ? window_ : nullptr; }

    NativeParent Parent() override { return NativeParent{alive_ ? canvas_ : nullptr}; }

    void SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) override {
        if (alive_) CanvasSetBackground(canvas_, GdkRGBA{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f});
    }

    WindowStyle Style() const override { return style_; }

    void SetStyle(WindowStyle style) override {
        if (!alive_) return;
        RememberNormalRect();
        settling_ = true;
        style_ = style;
        UpdateFrame();
        if (style == WindowStyle::FullScreen) {
            gtk_window_fullscreen(window_);
            CoverMonitorWithoutWindowManager();
            WatchFullScreenGranted();
        } else {
            gtk_window_unfullscreen(window_);
        }
    }

    Placement GetPlacement() const override {
        if (!alive_) return Placement{normal_, false};
        Placement placement{normal_, gtk_window_is_maximized(window_) != FALSE};
        if (ShowsNormal() && XDisplayOf()) placement.normal = ScreenRect();
        return placement;
    }

    void SetPlacement(const Placement& placement) override {
        if (!alive_) return;
        normal_ = placement.normal;
        settling_ = true;
        if (gtk_window_is_fullscreen(window_)) gtk_window_unfullscreen(window_);
        gtk_window_unmaximize(window_);
        gtk_window_set_default_size(window_, placement.normal.Width(), placement.normal.Height());
        if (Display* display = XDisplayOf(); display && placement.normal.Width() > 0) {
            XMoveResizeWindow(display, Xid(), placement.normal.left, placement.normal.top,
                              static_cast<unsigned>(placement.normal.Width()),
                              static_cast<unsigned>(placement.normal.Height()));
        }
        if (placement.maximized) gtk_window_maximize(window_);
    }

    void SetKeepAbove(bool above) override {
        keepAbove_ = above;
        ApplyKeepAbove();
    }

    void SetSystemShortcutsInhibited(bool inhibited) override {
        inhibitShortcuts_ = inhibited;
        ApplyShortcutInhibition();
    }

    void Destroy() override {
        if (!alive_) return;
        // We hold a reference, so GTK's "destroy" would only come with our last unref.
        gtk_window_destroy(window_);
        OnGtkDestroyed();
    }

    void AskToClose() {
        if (alive_) delegate_->OnCloseRequested();
    }

private:
    void ReportSize() {
        if (!alive_) return;
        if (ShowsNormal()) RememberNormalRect();
        Rect r = CanvasSize(canvas_);
        delegate_->OnSize(r.Width(), r.Height(), State());
    }

    void OnStateChanged() {
        if (!alive_) return;
        UpdateFrame();
        ApplyShortcutInhibition();
        ReportSize();
    }

    // Neither maximised, full screen nor minimised, and not on the way between: where the
    // placement's rectangle is read.
    bool ShowsNormal() const {
        return !settling_ && style_ == WindowStyle::Normal && State() == WindowState::Normal &&
               gtk_widget_get_mapped(GTK_WIDGET(window_));
    }

    bool FrameActive() const {
        return framed_ && style_ == WindowStyle::Normal && !gtk_window_is_maximized(window_) &&
               !gtk_window_is_fullscreen(window_);
    }

    // The side and bottom borders lie outside the drawing area, as a system frame would.
    void UpdateFrame() {
        const int border = FrameActive() ? kFrameBorder : 0;
        if (gtk_widget_get_margin_bottom(canvas_) == border) return;
        gtk_widget_set_margin_start(canvas_, border);
        gtk_widget_set_margin_end(canvas_, border);
        gtk_widget_set_margin_bottom(canvas_, border);
    }

    void OnPressed(GtkGesture* gesture, double x, double y) {
        if (!alive_ || !FrameActive()) return;
        const FrameEdge edge = FrameHit(gtk_widget_get_width(GTK_WIDGET(window_)),
                                        gtk_widget_get_height(GTK_WIDGET(window_)), x, y);
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        if (edge == FrameEdge::Inside || !surface || !GDK_IS_TOPLEVEL(surface)) return;
        gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
        settling_ = false;
        gdk_toplevel_begin_resize(GDK_TOPLEVEL(surface), GdkEdgeOf(edge), gtk_gesture_get_device(gesture),
                                  GDK_BUTTON_PRIMARY, x, y,
                                  gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture)));
    }

    void OnPointerEvent(GdkEvent* event) {
        if (!moveArmed_) return;
        const GdkEventType type = gdk_event_get_event_type(event);
        if (type == GDK_BUTTON_RELEASE) {
            moveArmed_ = false;
            return;
        }
        if (type != GDK_MOTION_NOTIFY) return;
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_surface_get_display(surface)));
        // The button as it is now: motion queued from before the press says nothing of it.
        double x = 0, y = 0;
        GdkModifierType buttons{};
        gdk_surface_get_device_position(surface, pointer, &x, &y, &buttons);
        if (!(buttons & GDK_BUTTON1_MASK)) {
            moveArmed_ = false;
            return;
        }
        int threshold = 8;
        g_object_get(gtk_widget_get_settings(GTK_WIDGET(window_)), "gtk-dnd-drag-threshold", &threshold, nullptr);
        if (std::abs(x - moveFromX_) < threshold && std::abs(y - moveFromY_) < threshold) return;
        moveArmed_ = false;
        // From where the button went down, so the window follows the whole way the pointer went.
        gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, GDK_BUTTON_PRIMARY, moveFromX_, moveFromY_,
                                gdk_event_get_time(event));
    }

    Display* XDisplayOf() const {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        if (!surface || !GDK_IS_X11_SURFACE(surface)) return nullptr;
        return gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    }

    ::Window Xid() const { return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window_))); }

    void RememberNormalRect() {
        if (ShowsNormal() && XDisplayOf()) normal_ = ScreenRect();
    }

    Rect MonitorRect() const {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_surface(display, surface) : nullptr;
        if (!monitor) {
            GListModel* monitors = gdk_display_get_monitors(display);
            if (g_list_model_get_n_items(monitors) == 0) return Rect{};
            monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
            g_object_unref(monitor);  // the list keeps it
        }
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        return Rect{area.x, area.y, area.x + area.width, area.y + area.height};
    }

    // With no window manager that understands full screen (the café's kiosk session has
    // none at all) the request goes nowhere, so the window covers the monitor by itself.
    void CoverMonitorWithoutWindowManager() {
        Display* display = XDisplayOf();
        if (!display || style_ != WindowStyle::FullScreen) return;
        GdkDisplay* gdkDisplay = gdk_surface_get_display(gtk_native_get_surface(GTK_NATIVE(window_)));
        if (gdk_x11_screen_supports_net_wm_hint(gdk_x11_display_get_screen(gdkDisplay), "_NET_WM_STATE_FULLSCREEN"))
            return;
        CoverMonitor();
    }

    // A window manager may say it knows full screen and still never grant it; after a
    // grace period the window covers what it can by itself.
    void WatchFullScreenGranted() {
        if (fullScreenWatch_) g_source_remove(fullScreenWatch_);
        fullScreenWatch_ = g_timeout_add(kFullScreenGraceMs, +[](gpointer data) -> gboolean {
            auto* self = static_cast<GtkTopLevel*>(data);
            self->fullScreenWatch_ = 0;
            if (self->alive_ && self->style_ == WindowStyle::FullScreen && !gtk_window_is_fullscreen(self->window_))
                self->CoverMonitor();
            return G_SOURCE_REMOVE;
        }, this);
    }

    void CoverMonitor() {
        Display* display = XDisplayOf();
        if (!display) return;
        const Rect monitor = MonitorRect();
        if (monitor.Width() <= 0) return;
        gtk_window_set_default_size(window_, monitor.Width(), monitor.Height());
        XMoveResizeWindow(display, Xid(), monitor.left, monitor.top, static_cast<unsigned>(monitor.Width()),
                          static_cast<unsigned>(monitor.Height()));
        XRaiseWindow(display, Xid());
    }

    // GTK 4 has no keep-above of its own; the window manager takes the request once the
    // window is mapped.
    void ApplyKeepAbove() {
        Display* display = XDisplayOf();
        if (!display || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
        SendWmState(display, Xid(), keepAbove_, "_NET_WM_STATE_ABOVE");
        if (keepAbove_) XRaiseWindow(display, Xid());
        XFlush(display);
    }

    // Held only while the window has the keyboard, and asked again whenever the focus
    // comes back: on X11 the hold is a keyboard grab, which kept after the focus went to
    // one of our own windows (the admin panel over a kiosk window) would take its keys.
    void ApplyShortcutInhibition() {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
        GdkToplevel* toplevel = GDK_TOPLEVEL(surface);
        gboolean inhibited = FALSE;
        g_object_get(toplevel, "shortcuts-inhibited", &inhibited, nullptr);
        const bool focused = gdk_toplevel_get_state(toplevel) & GDK_TOPLEVEL_STATE_FOCUSED;
        if (!inhibitShortcuts_ || !focused) {
            if (inhibited) gdk_toplevel_restore_system_shortcuts(toplevel);
            return;
        }
        if (!inhibited) gdk_toplevel_inhibit_system_shortcuts(toplevel, nullptr);
    }

    void OnRealized() {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        g_signal_connect(surface, "notify::state", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
            static_cast<GtkTopLevel*>(self)->OnStateChanged();
        }), this);
        // A move made with the window manager's own means (a key, a drag on its frame)
        // changes no size, and GTK 4 reports no position: the X server's notice tells.
        if (GDK_IS_X11_SURFACE(surface) && !xDisplay_) {
            xDisplay_ = GDK_X11_DISPLAY(gdk_surface_get_display(surface));
            g_signal_connect(xDisplay_, "xevent", G_CALLBACK(+[](GdkX11Display*, gpointer event, gpointer data) -> gboolean {
                auto* self = static_cast<GtkTopLevel*>(data);
                const auto* x = static_cast<const XEvent*>(event);
                if (x->type == ConfigureNotify && self->alive_ && x->xconfigure.window == self->Xid())
                    self->OnConfigured();
                return FALSE;
            }), this);
        }
        // GTK 4 no longer places windows; on X11 the size hints still give the window
        // manager our restore position.
        if (GDK_IS_X11_SURFACE(surface) && restore_.Width() > 0) {
            Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
            ::Window xid = gdk_x11_surface_get_xid(surface);
            XSizeHints* hints = XAllocSizeHints();
            long supplied = 0;
            XGetWMNormalHints(display, xid, hints, &supplied);
            hints->flags |= USPosition | PPosition;
            hints->x = restore_.left;
            hints->y = restore_.top;
            XSetWMNormalHints(display, xid, hints);
            XFree(hints);
            XMoveWindow(display, xid, restore_.left, restore_.top);
        }
    }

    void OnConfigured() {
        // Our own change has settled once the screen shows the place we asked for; what
        // moves the window after that is the user's doing, and the placement follows it.
        if (style_ != WindowStyle::Normal || State() != WindowState::Normal || !gtk_widget_get_mapped(GTK_WIDGET(window_)))
            return;
        const Rect rect = ScreenRect();
        if (settling_ && rect == normal_) settling_ = false;
        if (!settling_) normal_ = rect;
    }

    void OnGtkDestroyed() {
        if (!alive_) return;
        alive_ = false;
        delegate_->OnDestroyed();
    }

    WindowDelegate* delegate_;
    uint32_t* lastInput_;
    GtkWindow* window_ = nullptr;
    GtkWidget* canvas_ = nullptr;
    Rect restore_;
    Rect normal_;
    bool framed_ = false;
    // Our own change of state or place is under way: the window manager has not finished
    // it, and what the screen shows is no placement to keep. A drag by the user ends it.
    bool settling_ = false;
    // A move asked for while the button is down, waiting for the pointer to go.
    bool moveArmed_ = false;
    double moveFromX_ = 0;
    double moveFromY_ = 0;
    WindowStyle style_ = WindowStyle::Normal;
    bool keepAbove_ = false;
    bool inhibitShortcuts_ = false;
    guint fullScreenWatch_ = 0;
    GdkX11Display* xDisplay_ = nullptr;
    bool alive_ = true;
};

class GtkDesktopImpl : public Desktop {
public:
    GtkDesktopImpl() {
        // The browser follows the dark variant of the theme, as its title bar is dark.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        // An interrupt or a stop from the system closes the window as its close button
        // would, so the browser ends through its usual path.
        for (int signal : {SIGINT, SIGTERM}) signalSources_.push_back(g_unix_signal_add(signal, &OnSignal, this));
        waylandIdle_ = WatchWaylandIdle(gdk_display_get_default(), &MonotonicTick);
    }

    ~GtkDesktopImpl() override {
        for (guint source : signalSources_) g_source_remove(source);
    }

    UiLoop& Loop() override { return loop_; }

    Rect WorkArea() override {
        GdkDisplay* display = gdk_display_get_default();
        GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
        if (!monitors || g_list_model_get_n_items(monitors) == 0) return Rect{0, 0, 1366, 860};
        auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
        GdkRectangle area{};
        if (GDK_IS_X11_MONITOR(monitor))
            gdk_x11_monitor_get_workarea(monitor, &area);
        else
            gdk_monitor_get_geometry(monitor, &area);
        g_object_unref(monitor);
        return Rect{area.x, area.y, area.x + area.width, area.y + area.height};
    }

    std::unique_ptr<Window> CreateTopLevel(const std::string& title, WindowDelegate* delegate) override {
        if (!gdk_display_get_default()) return nullptr;
        auto window = std::make_unique<GtkTopLevel>(title, delegate, &lastInputSeen_);
        mainWindow_ = window.get();
        return window;
    }

    std::unique_ptr<Window> CreateOwnedWindow(Window& owner, const OwnedWindowOptions& options,
                                              WindowDelegate* delegate) override {
        auto* top = dynamic_cast<GtkTopLevel*>(&owner);
        if (!gdk_display_get_default() || !top) return nullptr;
        auto window = std::make_unique<GtkTopLevel>(options.title, delegate, &lastInputSeen_);
        window->ShowOwned(*top, options);
        return window;
    }

    void ChooseFolder(Window& parent, const std::string& title,
                      std::function<void(const std::string&)> chosen) override {
        auto* top = dynamic_cast<GtkTopLevel*>(&parent);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), top ? top->Handle() : nullptr,
                                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        // A chooser left open goes with its window; its answer would find no one.
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
        auto* callback = new std::function<void(const std::string&)>(std::move(chosen));
        g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
            auto* done = static_cast<std::function<void(const std::string&)>*>(data);
            auto run = std::move(*done);
            *done = nullptr;
            std::string path;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d))) {
                    if (char* local = g_file_get_path(file)) {
                        path = local;
                        g_free(local);
                    }
                    g_object_unref(file);
                }
            }
            gtk_window_destroy(GTK_WINDOW(d));
            if (run) run(path);
        }), callback, +[](gpointer data, GClosure*) {
            delete static_cast<std::function<void(const std::string&)>*>(data);
        }, GConnectFlags(0));
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_window_present(GTK_WINDOW(dialog));
    }

    void ShowAlert(Window* parent, const std::string& title, const std::string& text, bool yesNo,
                   std::function<void(bool)> answered) override {
        auto* top = dynamic_cast<GtkTopLevel*>(parent);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* dialog =
            gtk_message_dialog_new(top ? top->Handle() : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                   yesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        auto* callback = new std::function<void(bool)>(std::move(answered));
        g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
            auto* done = static_cast<std::function<void(bool)>*>(data);
            auto run = std::move(*done);
            *done = nullptr;
            gtk_window_destroy(GTK_WINDOW(d));
            if (run) run(response == GTK_RESPONSE_YES);
        }), callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
                              GConnectFlags(0));
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_window_present(GTK_WINDOW(dialog));
    }

    uint32_t OpenUri(const std::string& uri) override {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return 0;
        // No handler for the scheme still reports a failure, with a code of its own.
        const uint32_t code = error && error->code != 0 ? static_cast<uint32_t>(error->code) : 1u;
        g_clear_error(&error);
        return code;
    }

    void ClearClipboards() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return;
        // Owning them with empty text: a paste anywhere on the display finds nothing. (An
        // empty content is skipped by GTK while it believes the clipboard is already ours.)
        for (GdkClipboard* clipboard : {gdk_display_get_clipboard(display), gdk_display_get_primary_clipboard(display)})
            gdk_clipboard_set_text(clipboard, "");
    }

    uint32_t TickCount() override { return MonotonicTick(); }

    std::optional<uint32_t> LastInputTick() override {
        const uint32_t now = MonotonicTick();
        if (std::optional<unsigned long> idle = DisplayIdleMs()) return now - static_cast<uint32_t>(*idle);
        if (waylandIdle_) {
            if (std::optional<uint32_t> last = waylandIdle_->LastInputTick(now)) return last;
        }
        return lastInputSeen_;
    }

private:
    // How long the whole display has gone without input, from the X screen-saver extension.
    std::optional<unsigned long> DisplayIdleMs() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
        Display* xdisplay = gdk_x11_display_get_xdisplay(display);
        if (!screenSaverChecked_) {
            int event = 0, error = 0;
            screenSaverPresent_ = XScreenSaverQueryExtension(xdisplay, &event, &error);
            screenSaverChecked_ = true;
        }
        if (!screenSaverPresent_) return std::nullopt;
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (!info) return std::nullopt;
        std::optional<unsigned long> idle;
        if (XScreenSaverQueryInfo(xdisplay, DefaultRootWindow(xdisplay), info)) idle = info->idle;
        XFree(info);
        return idle;
    }

    static gboolean OnSignal(gpointer self) {
        auto* desktop = static_cast<GtkDesktopImpl*>(self);
        if (desktop->mainWindow_) desktop->mainWindow_->AskToClose();
        return G_SOURCE_CONTINUE;
    }

    GtkUiLoop loop_;
    std::vector<guint> signalSources_;
    // The browser's one top-level window; it lives until the process ends its loop.
    GtkTopLevel* mainWindow_ = nullptr;
    uint32_t lastInputSeen_ = MonotonicTick();
    std::unique_ptr<WaylandIdleWatch> waylandIdle_;
    bool screenSaverChecked_ = false;
    bool screenSaverPresent_ = false;
};

}  // namespace

void PrepareProcess() {
    const bool newGtk = gtk_get_major_version() > 4 || (gtk_get_major_version() == 4 && gtk_get_minor_version() >= 16);
    const char* variable = newGtk ? "GDK_DISABLE" : "GDK_DEBUG";
    if (auto setting = GtkGlOff(HasGraphicsDevice(), newGtk, g_getenv("GSK_RENDERER"), g_getenv(variable)))
        g_setenv(setting->name.c_str(), setting->value.c_str(), TRUE);
}

std::unique_ptr<Desktop> CreateDesktop() {
    // The windows' class, which desktops match against the desktop entry to group them.
    if (!g_get_prgname()) g_set_prgname("vandrel-browser");
    // An X server resets when its last client leaves; a restart that follows the old
    // browser closely can knock while it does, so knock a few more times.
    // GTK counts itself started after its first try, display or not: later tries open the
    // display alone.
    bool ready = gtk_init_check();
    for (int attempt = 1; !ready; ++attempt) {
        if (attempt == kDisplayTries) return nullptr;
        g_usleep(kDisplayRetryPauseUs);
        if (GdkDisplay* display = gdk_display_open(nullptr)) {
            gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
            ready = true;
        }
    }
    return std::make_unique<GtkDesktopImpl>();
}

}  // namespace os::gtk
