// The window frame and kiosk mode, switched while the window runs.
#include "browser/browser_window.h"

namespace browser {

// Kiosk mode is taken up at the next start until the frame can switch it live.
void BrowserWindow::SetKioskMode(bool) {}

}  // namespace browser
