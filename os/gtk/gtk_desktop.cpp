#include "os/gtk/gtk_desktop.h"

#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <time.h>

#include <csignal>
#include <functional>
#include <vector>

#include "os/gtk/canvas.h"
#include "os/gtk/gtk_ui_loop.h"

namespace os::gtk {
namespace {

constexpr int kDisplayTries = 20;
constexpr gulong kDisplayRetryPauseUs = 250000;

uint32_t MonotonicTick() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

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
        auto onState = +[](GObject*, GParamSpec*, gpointer self) { static_cast<GtkTopLevel*>(self)->ReportSize(); };
        g_signal_connect(window_, "notify::maximized", G_CALLBACK(onState), this);
        g_signal_connect(window_, "notify::fullscreened", G_CALLBACK(onState), this);
        g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
            static_cast<GtkTopLevel*>(self)->OnRealized();
        }), this);
    }

    ~GtkTopLevel() override {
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
        restore_ = restore;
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
        if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
        gtk_window_present(window_);
    }

    void Minimize() override {
        if (alive_) gtk_window_minimize(window_);
    }

    void Maximize() override {
        if (alive_) gtk_window_maximize(window_);
    }

    void BeginMoveDrag() override {
        if (!alive_) return;
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer || !GDK_IS_TOPLEVEL(surface)) return;
        double x = 0, y = 0;
        gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
        gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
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
        g_signal_connect(window_, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
            static_cast<GtkTopLevel*>(self)->AskToStayAbove();
        }), this);
        gtk_window_present(window_);
    }

    // Where the window stands on the screen; its size alone when the desktop cannot say.
    Rect ScreenRect() const {
        if (!alive_) return Rect{};
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        if (!surface) return Rect{};
        Rect rect{0, 0, gdk_surface_get_width(surface), gdk_surface_get_height(surface)};
        if (GDK_IS_X11_SURFACE(surface)) {
            Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
            ::Window child = 0;
            int x = 0, y = 0;
            if (XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0,
                                      &x, &y, &child))
                rect = Rect{x, y, x + rect.Width(), y + rect.Height()};
        }
        return rect;
    }

    GtkWindow* Handle() const { return alive_ ? window_ : nullptr; }

    NativeParent Parent() override { return NativeParent{alive_ ? canvas_ : nullptr}; }

    void SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) override {
        if (alive_) CanvasSetBackground(canvas_, GdkRGBA{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f});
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
        Rect r = CanvasSize(canvas_);
        delegate_->OnSize(r.Width(), r.Height(), State());
    }

    void OnRealized() {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        g_signal_connect(surface, "notify::state", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
            static_cast<GtkTopLevel*>(self)->ReportSize();
        }), this);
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

    // GTK 4 has no keep-above of its own; the window manager takes the request once the
    // window is mapped.
    void AskToStayAbove() {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        if (!keepAbove_ || !surface || !GDK_IS_X11_SURFACE(surface)) return;
        Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = gdk_x11_surface_get_xid(surface);
        event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // add
        event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
        event.xclient.data.l[3] = 1;  // a normal application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(display);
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
    bool keepAbove_ = false;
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

    uint32_t TickCount() override { return MonotonicTick(); }

    std::optional<uint32_t> LastInputTick() override {
        const uint32_t now = MonotonicTick();
        if (std::optional<unsigned long> idle = DisplayIdleMs()) return now - static_cast<uint32_t>(*idle);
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
    bool screenSaverChecked_ = false;
    bool screenSaverPresent_ = false;
};

}  // namespace

std::unique_ptr<Desktop> CreateDesktop() {
    // An X server resets when its last client leaves; a restart that follows the old
    // browser closely can knock while it does, so knock a few more times.
    for (int attempt = 0; !gtk_init_check(); ++attempt) {
        if (attempt == kDisplayTries) return nullptr;
        g_usleep(kDisplayRetryPauseUs);
    }
    return std::make_unique<GtkDesktopImpl>();
}

}  // namespace os::gtk
