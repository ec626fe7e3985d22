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

bool BrowserWindow::ApplySettings(const nlohmann::json&) {
    if (services_.settings) settings_ = services_.settings();
    for (auto& tab : tabs_) tab->ApplyConfig(settings_, true);
    SendConfig();
    return false;
}

void BrowserWindow::ClearBrowsingData(std::function<void(bool)> done) {
    engine::Profile* profile = chromeView_ ? chromeView_->GetProfile() : nullptr;
    if (!profile) return done(false);
    // The engine may refuse at once and still call back; answer once only.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto once = [answer](bool ok) {
        if (!*answer) return;
        auto run = std::move(*answer);
        *answer = nullptr;
        run(ok);
    };
    if (profile->ClearBrowsingDataAll([once](engine::Result result) { once(result == engine::kOk); }) != engine::kOk)
        once(false);
}

void BrowserWindow::CheckIdle() {}

}  // namespace browser
