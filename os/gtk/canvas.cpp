#include "os/gtk/canvas.h"

#include <algorithm>

namespace {

struct CanvasData {
    std::function<void(int, int)> onResize;
    GdkRGBA background{0.208f, 0.212f, 0.227f, 1.0f};
    int width = -1;
    int height = -1;
    bool allocating = false;
};

struct ChildBounds {
    os::Rect rect;
};

const char* const kCanvasKey = "vandrel-canvas";
const char* const kBoundsKey = "vandrel-bounds";

CanvasData* DataOf(GtkWidget* canvas) {
    return static_cast<CanvasData*>(g_object_get_data(G_OBJECT(canvas), kCanvasKey));
}

}  // namespace

G_BEGIN_DECLS
#define VANDREL_TYPE_CANVAS (vandrel_canvas_get_type())
G_DECLARE_FINAL_TYPE(VandrelCanvas, vandrel_canvas, VANDREL, CANVAS, GtkWidget)
G_END_DECLS

struct _VandrelCanvas {
    GtkWidget parent_instance;
};

G_DEFINE_TYPE(VandrelCanvas, vandrel_canvas, GTK_TYPE_WIDGET)

static void vandrel_canvas_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                                   int* minimumBaseline, int* naturalBaseline) {
    // The owner sizes the views; the canvas never makes the window grow.
    *minimum = 0;
    *natural = 0;
    *minimumBaseline = -1;
    *naturalBaseline = -1;
}

static void vandrel_canvas_size_allocate(GtkWidget* widget, int width, int height, int) {
    CanvasData* data = DataOf(widget);
    if (data && (width != data->width || height != data->height)) {
        data->width = width;
        data->height = height;
        data->allocating = true;
        if (data->onResize) data->onResize(width, height);
        data->allocating = false;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        auto* bounds = static_cast<ChildBounds*>(g_object_get_data(G_OBJECT(child), kBoundsKey));
        if (!bounds || !gtk_widget_get_visible(child)) continue;
        int minWidth = 0, minHeight = 0;
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, nullptr, nullptr, nullptr);
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &minHeight, nullptr, nullptr, nullptr);
        GtkAllocation a{bounds->rect.left, bounds->rect.top, std::max(bounds->rect.Width(), minWidth),
                        std::max(bounds->rect.Height(), minHeight)};
        gtk_widget_size_allocate(child, &a, -1);
    }
}

static void vandrel_canvas_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    if (CanvasData* data = DataOf(widget)) {
        graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, float(gtk_widget_get_width(widget)),
                                               float(gtk_widget_get_height(widget)));
        gtk_snapshot_append_color(snapshot, &data->background, &r);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        gtk_widget_snapshot_child(widget, child, snapshot);
}

static void vandrel_canvas_dispose(GObject* object) {
    GtkWidget* widget = GTK_WIDGET(object);
    while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
    G_OBJECT_CLASS(vandrel_canvas_parent_class)->dispose(object);
}

static void vandrel_canvas_class_init(VandrelCanvasClass* klass) {
    GTK_WIDGET_CLASS(klass)->measure = vandrel_canvas_measure;
    GTK_WIDGET_CLASS(klass)->size_allocate = vandrel_canvas_size_allocate;
    GTK_WIDGET_CLASS(klass)->snapshot = vandrel_canvas_snapshot;
    G_OBJECT_CLASS(klass)->dispose = vandrel_canvas_dispose;
}

static void vandrel_canvas_init(VandrelCanvas*) {}

namespace os::gtk {

GtkWidget* CanvasNew(std::function<void(int, int)> onResize) {
    GtkWidget* canvas = GTK_WIDGET(g_object_new(VANDREL_TYPE_CANVAS, nullptr));
    auto* data = new CanvasData;
    data->onResize = std::move(onResize);
    g_object_set_data_full(G_OBJECT(canvas), kCanvasKey, data,
                           [](gpointer p) { delete static_cast<CanvasData*>(p); });
    gtk_widget_set_hexpand(canvas, TRUE);
    gtk_widget_set_vexpand(canvas, TRUE);
    return canvas;
}

void CanvasSetBackground(GtkWidget* canvas, const GdkRGBA& colour) {
    if (CanvasData* data = DataOf(canvas)) {
        data->background = colour;
        gtk_widget_queue_draw(canvas);
    }
}

void CanvasAdd(GtkWidget* canvas, GtkWidget* child) {
    g_object_set_data_full(G_OBJECT(child), kBoundsKey, new ChildBounds{},
                           [](gpointer p) { delete static_cast<ChildBounds*>(p); });
    gtk_widget_set_parent(child, canvas);
}

void CanvasPlace(GtkWidget* canvas, GtkWidget* child, const Rect& bounds) {
    auto* stored = static_cast<ChildBounds*>(g_object_get_data(G_OBJECT(child), kBoundsKey));
    if (!stored) return;
    stored->rect = bounds;
    CanvasData* data = DataOf(canvas);
    // Inside our own allocation the children are placed right after the callback.
    if (!data || !data->allocating) gtk_widget_queue_allocate(canvas);
}

void CanvasRaise(GtkWidget* canvas, GtkWidget* child) {
    if (gtk_widget_get_parent(child) == canvas) gtk_widget_insert_before(child, canvas, nullptr);
}

void CanvasRemove(GtkWidget* canvas, GtkWidget* child) {
    if (gtk_widget_get_parent(child) == canvas) gtk_widget_unparent(child);
}

Rect CanvasSize(GtkWidget* canvas) {
    return Rect{0, 0, gtk_widget_get_width(canvas), gtk_widget_get_height(canvas)};
}

}  // namespace os::gtk
