// A window that offers one address or one file to drag, as a file manager or another
// browser would: the e2e tests drop it on the browser with real pointer events.
// usage: drag_source --uri URI | --file PATH
#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace {

// For "--file" the path is offered as one typed GFile value; otherwise the value is offered twice,
// as a one-entry URI list and as plain UTF-8 text, so a drop target that accepts either format can
// take it.
GdkContentProvider* Offer(const std::string& kind, const std::string& value) {
    if (kind == "--file") {
        GFile* file = g_file_new_for_path(value.c_str());
        GdkContentProvider* provider = gdk_content_provider_new_typed(G_TYPE_FILE, file);
        // The typed provider keeps its own reference to the file, so the local one is released
        // right away.
        g_object_unref(file);
        return provider;
    }
    const std::string list = value + "\r\n";
    GBytes* uris = g_bytes_new(list.data(), list.size());
    GBytes* text = g_bytes_new(value.data(), value.size());
    GdkContentProvider* both[] = {gdk_content_provider_new_for_bytes("text/uri-list", uris),
                                  gdk_content_provider_new_for_bytes("text/plain;charset=utf-8", text)};
    // Each byte provider holds its own reference, so both buffers are released once the providers
    // exist.
    g_bytes_unref(uris);
    g_bytes_unref(text);
    // The union offers the two formats in array order, and 2 is the number of entries in the
    // array.
    return gdk_content_provider_new_union(both, 2);
}

}  // namespace

int main(int argc, char** argv) {
    // The tool needs exactly one known flag and one value; anything else exits with status 2
    // before GTK starts.
    if (argc != 3 || (std::strcmp(argv[1], "--uri") != 0 && std::strcmp(argv[1], "--file") != 0)) return 2;
    gtk_init();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "vandrel-drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 240, 120);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* label = gtk_label_new(argv[2]);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_widget_set_vexpand(label, TRUE);
    gtk_window_set_child(GTK_WINDOW(window), label);
    GtkDragSource* source = gtk_drag_source_new();
    // Copy and link are the actions offered, and the drop target picks one of them.
    gtk_drag_source_set_actions(source, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    // The label expands to fill the window, so a press anywhere in it can start the drag.
    gtk_drag_source_set_content(source, Offer(argv[1], argv[2]));
    gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The swapped connection passes the loop as the first argument to g_main_loop_quit, so closing
    // the window ends the run and main returns 0.
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop);
    return 0;
}
