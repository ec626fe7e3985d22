#pragma once

#include <string>

namespace os::gtk {

// One text on a plain dark screen that covers the monitor, with no window manager to ask;
// runs until SIGTERM or SIGINT. The first line is the heading. Returns the exit code: 1
// when there is no display.
int RunNoticeScreen(const std::string& text, bool rightToLeft);

}  // namespace os::gtk
