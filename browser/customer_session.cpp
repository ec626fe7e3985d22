// The customer session's entry points. The session itself (clearing data on close and on
// reset, the idle reset, applying new settings) fills these in; until then each does the
// least that keeps the window right.
#include "browser/browser_window.h"

namespace browser {

void BrowserWindow::RequestClose() {
    if (closing_) return;
    closing_ = true;
    if (window_) window_->Destroy();
}

void BrowserWindow::EndSession() {}

void BrowserWindow::ForgetAccounts(std::function<void()> then) {
    if (then) then();
}

void BrowserWindow::ApplySettings(const nlohmann::json& settings) {
    settings_ = settings;
    for (auto& tab : tabs_) tab->ApplyConfig(settings_, true);
    SendConfig();
}

void BrowserWindow::CheckIdle() {}

}  // namespace browser
