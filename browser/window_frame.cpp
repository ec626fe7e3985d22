// The window's two presentations beside the normal one: kiosk mode, where the window
// covers its monitor above everything and keeps the usual ways out to itself, and content
// full screen, where a page's element fills the monitor without the chrome view.
#include "browser/browser_window.h"

namespace browser {

void BrowserWindow::SetKioskMode(bool on) {
    if (kiosk_ == on) return;
    kiosk_ = on;
    // Views made later follow the environment's switch too.
    if (environment_) environment_->SetLockdown(on);
    if (window_) {
        if (on) {
            // Content full screen already saved the placement, and the window now shows
            // the monitor, not a place to come back to.
            if (!contentFullscreen_) savedPlacement_ = window_->GetPlacement();
            window_->SetStyle(os::WindowStyle::FullScreen);
            window_->SetKeepAbove(true);
            window_->SetSystemShortcutsInhibited(true);
            window_->Present();
        } else {
            window_->SetSystemShortcutsInhibited(false);
            window_->SetKeepAbove(false);
            if (contentFullscreen_) {
                // The page still fills the monitor; its end brings the window back maximised.
                savedPlacement_.maximized = true;
            } else {
                window_->SetStyle(os::WindowStyle::Normal);
                window_->SetPlacement(savedPlacement_);
                window_->Maximize();
            }
        }
    }
    Layout();
    SendConfig();
}

void BrowserWindow::SetContentFullscreen(bool fullscreen) {
    if (contentFullscreen_ == fullscreen) return;
    contentFullscreen_ = fullscreen;
    // A page may fill the screen with an imitation of the browser: every time it enters
    // full screen, the browser itself says how to leave.
    ShowFullscreenNotice(fullscreen);
    // A kiosk window already covers the monitor.
    if (window_ && !kiosk_) {
        if (fullscreen) {
            savedStyle_ = window_->Style();
            savedPlacement_ = window_->GetPlacement();
            window_->SetStyle(os::WindowStyle::FullScreen);
            window_->Present();
        } else {
            window_->SetStyle(savedStyle_.value_or(os::WindowStyle::Normal));
            window_->SetPlacement(savedPlacement_);
        }
    }
    Layout();
}

void BrowserWindow::ShowFullscreenNotice(bool show) {
    os::UiLoop& loop = services_.desktop->Loop();
    loop.KillTimer(kFullscreenNoticeTimer);
    if (show) loop.StartTimer(kFullscreenNoticeTimer, kFullscreenNoticeMs, false, [this] { ShowFullscreenNotice(false); });
    if (fullscreenNotice_ == show) return;
    fullscreenNotice_ = show;
    PostToChrome({{"type", "fullscreenNotice"}, {"show", show}});
    Layout();
}

}  // namespace browser
