#pragma once

#include <memory>

#include "os/desktop.h"

namespace os::gtk {

// Call first in main, before any thread starts: it may set the environment that GTK, and
// the engine's processes after it, read. On a machine without a graphics device GL is a
// software rasteriser that only slows the start and takes memory, so GTK leaves it out.
void PrepareProcess();

// The real desktop: GTK 4 on X11 or Wayland. Call on the thread that will be the UI thread.
std::unique_ptr<Desktop> CreateDesktop();

}  // namespace os::gtk
