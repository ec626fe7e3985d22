/*
 * Shows a standalone GTK screen with a heading and body text centred on a dark background, and
 * spins the default GLib context until SIGTERM or SIGINT. It initialises GTK itself, installs its
 * own stylesheet for the display, and builds a column of labels inside an undecorated window. That
 * window asks to go full screen and, on X11, also moves and resizes itself over the first monitor
 * when it is mapped. The signal sources only set a flag that the loop tests, so the window is
 * destroyed on this thread after the loop ends.
 */
#include "os/gtk/notice_screen.h"

#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <csignal>

namespace os::gtk {
namespace {

// These class names match the ones added to the window and labels below. The provider is installed
// at APPLICATION priority, so these rules override the theme's.
constexpr const char* kNoticeCss =
    "window.vandrel-notice { background: #07080b; }"
    "label.vandrel-notice-heading { color: #e8eaf0; font-size: 40px; font-weight: bold; }"
    "label.vandrel-notice-body { color: #9aa0ac; font-size: 22px; }";

// Runs as a GLib signal source on the main context, not in a raw signal handler. The wakeup makes
// the blocked iteration return so the while test sees the flag. Returning CONTINUE keeps the
// source; both sources are removed explicitly after the loop.
gboolean StopLoop(gpointer data) {
    *static_cast<bool*>(data) = true;
    g_main_context_wakeup(nullptr);
    return G_SOURCE_CONTINUE;
}

// Without a window manager a full-screen request goes nowhere: the window covers the
// first monitor by itself.
void CoverMonitor(GtkWidget* widget, gpointer) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    // On Wayland, or before the surface exists, nothing is done: the X calls below need an X11
    // surface.
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
    GdkDisplay* display = gdk_surface_get_display(surface);
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) return;
    // g_list_model_get_item returns a new reference, which is released once the geometry has been
    // copied out.
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    g_object_unref(monitor);
    Display* xDisplay = gdk_x11_display_get_xdisplay(display);
    const ::Window xid = gdk_x11_surface_get_xid(surface);
    XMoveResizeWindow(xDisplay, xid, area.x, area.y, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(area.height));
    XRaiseWindow(xDisplay, xid);
}

}  // namespace

int RunNoticeScreen(const std::string& text, bool rightToLeft) {
    if (!g_get_prgname()) g_set_prgname("vandrel-browser");
    // gtk_init_check fails when no display can be opened, which gives the exit code 1 the header
    // promises.
    if (!gtk_init_check()) return 1;
    // Set before any widget is made, so every label and box below starts with this text direction.
    gtk_widget_set_default_direction(rightToLeft ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);

    GtkCssProvider* css = gtk_css_provider_new();
#if GTK_CHECK_VERSION(4, 12, 0)
    // The string loader exists from GTK 4.12; older versions take the same text through
    // load_from_data, where -1 marks a nul-terminated string.
    gtk_css_provider_load_from_string(css, kNoticeCss);
#else
    gtk_css_provider_load_from_data(css, kNoticeCss, -1);
#endif
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps its own reference to the provider, so this one can be dropped.
    g_object_unref(css);

    // Text before the first newline is the heading and the rest is the body. For example,
    // "Offline\nTry later" gives the heading "Offline" and the body "Try later". With no newline,
    // split is npos, the heading is the whole text and the body is empty.
    const size_t split = text.find('\n');
    GtkWidget* heading = gtk_label_new(text.substr(0, split).c_str());
    GtkWidget* body = gtk_label_new(split == std::string::npos ? "" : text.substr(split + 1).c_str());
    gtk_widget_add_css_class(heading, "vandrel-notice-heading");
    gtk_widget_add_css_class(body, "vandrel-notice-body");
    for (GtkWidget* label : {heading, body}) {
        gtk_label_set_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    }
    // An 18-pixel gap separates heading and body; the column is centred both ways in the window.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(column), heading);
    gtk_box_append(GTK_BOX(column), body);

    GtkWidget* window = gtk_window_new();
    gtk_widget_add_css_class(window, "vandrel-notice");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_title(GTK_WINDOW(window), "Vandrel Browser");
    gtk_window_set_child(GTK_WINDOW(window), column);
    // Connected before presenting, so the handler sees the window's first map.
    g_signal_connect(window, "map", G_CALLBACK(CoverMonitor), nullptr);
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));

    bool stop = false;
    // Both sources point at a flag on this stack, which stays valid because both are removed
    // before the function returns.
    const guint term = g_unix_signal_add(SIGTERM, StopLoop, &stop);
    const guint interrupt = g_unix_signal_add(SIGINT, StopLoop, &stop);
    while (!stop) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(term);
    g_source_remove(interrupt);
    gtk_window_destroy(GTK_WINDOW(window));
    return 0;
}

}  // namespace os::gtk
