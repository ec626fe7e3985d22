// Where the window meets the admin panel, whose window opens here once it exists.
#include "browser/browser_window.h"

namespace browser {

void BrowserWindow::OpenAdmin() {
    if (!environment_) return;
}

void BrowserWindow::AdminClosed() {
    PostTask([this] {
        if (tabs::Tab* tab = ActiveTab()) tab->Focus();
    });
}

// The desktop's default-browser choice comes with the desktop registration.
void BrowserWindow::SetDefaultBrowser() {}

}  // namespace browser
