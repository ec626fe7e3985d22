#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "os/geometry.h"

namespace os::gtk {

// The window's drawing area: places each child at the rectangle it was given, as the
// engine views are placed by their owner, and reports its own size changes first.
GtkWidget* CanvasNew(std::function<void(int width, int height)> onResize);
void CanvasSetBackground(GtkWidget* canvas, const GdkRGBA& colour);
void CanvasAdd(GtkWidget* canvas, GtkWidget* child);
void CanvasPlace(GtkWidget* canvas, GtkWidget* child, const Rect& bounds);
void CanvasRemove(GtkWidget* canvas, GtkWidget* child);
// Draws the child above the others: children are drawn in the order they were added.
void CanvasRaise(GtkWidget* canvas, GtkWidget* child);
Rect CanvasSize(GtkWidget* canvas);

}  // namespace os::gtk
