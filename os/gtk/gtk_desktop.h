#pragma once

#include <memory>

#include "os/desktop.h"

namespace os::gtk {

// The real desktop: GTK 4 on X11. Call on the thread that will be the UI thread.
std::unique_ptr<Desktop> CreateDesktop();

}  // namespace os::gtk
