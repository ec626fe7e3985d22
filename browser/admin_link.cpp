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

void BrowserWindow::SetDefaultBrowser() {
    // The desktop's settings are a way out of kiosk mode; its banner is off there anyway.
    if (kiosk_) return;
    if (services_.openDefaultAppsSettings) services_.openDefaultAppsSettings();
}

}  // namespace browser
