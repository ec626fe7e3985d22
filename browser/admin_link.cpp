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

// No admin window exists yet: it never holds off the idle reset and needs no tear-down.
bool BrowserWindow::AdminWindowOpen() const { return false; }

void BrowserWindow::DestroyAdminWindow() {}

void BrowserWindow::SetDefaultBrowser() {
    if (services_.openDefaultAppsSettings) services_.openDefaultAppsSettings();
}

}  // namespace browser
