// The hygiene between customers and at the end of the process: the idle reset, the end of
// a session, clearing accounts and browsing data, the close, the restart, new settings.
#include <string>
#include <utility>

#include "admin/admin_window.h"
#include "app/folders.h"
#include "app/log.h"
#include "browser/browser_window.h"
#include "settings/read.h"

namespace browser {
namespace {

// What a customer leaves signed in or behind: the engine's 0xBEE0, and the disk cache,
// which would hand a private page to the next customer without asking its server.
constexpr engine::BrowsingDataKinds kAccountDataKinds =
    engine::kDataAllDomStorage | engine::kDataCookies | engine::kDataAllSite | engine::kDataDownloadHistory |
    engine::kDataGeneralAutofill | engine::kDataPasswordAutosave | engine::kDataBrowsingHistory |
    engine::kDataSettings | engine::kDataServiceWorkers | engine::kDataDiskCache;
static_assert(kAccountDataKinds == 0xBFE0);

// A clearing that does not answer in this time never holds the customer or the close.
constexpr unsigned kClearingFallbackMs = 4000;
constexpr uint32_t kMsPerMinute = 60000;
constexpr const char* kRestartSwitch = "--restart";

void LogAccountsFailure(engine::Result result) { app::Log("Forgetting accounts failed: " + std::to_string(result)); }

}  // namespace

engine::Profile* BrowserWindow::Profile() { return chromeView_ ? chromeView_->GetProfile() : nullptr; }

void BrowserWindow::CloseAllTabs() {
    // Out of the list first: closing may raise events that look the tabs up.
    std::vector<std::unique_ptr<tabs::Tab>> closing = std::move(tabs_);
    tabs_.clear();
    for (auto& tab : closing) tab->Close();
    closing.clear();
    activeTabId_ = 0;
}

void BrowserWindow::CheckIdle() {
    if (closing_) return;
    if (admin_) {
        // Input in the panel is the operator at work; a panel left alone is signed out, so
        // that the next customer never finds it open.
        const uint32_t quietMs = services_.desktop->TickCount() - admin_->LastInputTick();
        if (quietMs < kAdminSignOutMs) return;
        app::Log("Admin panel closed after " + std::to_string(kAdminSignOutMs / kMsPerMinute) + " min without input");
        CloseAdmin();
    }
    const int32_t minutes = settings::Read(settings_, settings::kIdleResetMinutes);
    if (minutes <= 0 || !customerActivity_) return;
    const std::optional<uint32_t> lastInput = services_.desktop->LastInputTick();
    if (!lastInput) return;
    // Unsigned 32-bit arithmetic: the clock's wrap gives the right difference. The limit in
    // 64 bits, so that a hand-edited number of minutes cannot wrap into a short one.
    const uint32_t idleMs = services_.desktop->TickCount() - *lastInput;
    if (idleMs < static_cast<uint64_t>(minutes) * kMsPerMinute) return;
    for (const auto& tab : tabs_)
        if (tab->State().playingAudio) return;
    app::Log("No input for " + std::to_string(minutes) + " min");
    EndSession();
}

void BrowserWindow::EndSession() {
    if (closing_ || !chromeView_) return;
    app::Log("Customer session ended: tabs closed");
    // The operator's panel is signed out with the customer it was left open for.
    CloseAdmin();
    if (contentFullscreen_) SetContentFullscreen(false);
    CloseAllTabs();
    SendTabs();
    services_.desktop->ClearClipboards();
    if (downloads_) {
        downloads_->RemoveSessionFiles();
        downloads_->ClearFinished();
    }
    customerActivity_ = false;
    networkSessionToRenew_ = true;
    auto startPage = [this] {
        if (closing_) return;
        // After the clearing, which must reach the session the customer's pages used: the
        // next customer's pages start on a session that never saw a sign-in of this one.
        if (std::exchange(networkSessionToRenew_, false) && environment_) environment_->RenewNetworkSession();
        if (tabs_.empty()) OpenTab("", true);
    };
    if (settings::Read(settings_, settings::kForgetAccounts))
        ForgetAccounts(startPage);
    else
        startPage();
}

void BrowserWindow::ForgetAccounts(std::function<void()> then) {
    if (!then) then = [] {};
    engine::Profile* profile = Profile();
    if (!profile) {
        then();
        return;
    }
    // One clearing at a time; what waits for the one under way runs when it ends, since a
    // session started before that would still load the accounts being removed.
    if (pendingAccountsDone_) {
        pendingAccountsDone_ = [first = std::move(pendingAccountsDone_), then = std::move(then)] {
            first();
            then();
        };
        return;
    }
    pendingAccountsDone_ = std::move(then);
    const uint64_t clearing = ++accountsClearing_;
    services_.desktop->Loop().StartTimer(kAccountsFallbackTimer, kClearingFallbackMs, false,
                                         [this] { FinishForgetAccounts(); });
    std::weak_ptr<int> alive = alive_;
    const engine::Result result =
        profile->ClearBrowsingData(kAccountDataKinds, [this, alive, clearing](engine::Result done) {
            if (!alive.lock()) return;
            if (done != engine::kOk) LogAccountsFailure(done);
            if (clearing == accountsClearing_) FinishForgetAccounts();
        });
    if (result != engine::kOk) {
        LogAccountsFailure(result);
        FinishForgetAccounts();
    }
}

void BrowserWindow::FinishForgetAccounts() {
    if (window_) services_.desktop->Loop().KillTimer(kAccountsFallbackTimer);
    if (!pendingAccountsDone_) return;
    std::function<void()> then = std::move(pendingAccountsDone_);
    pendingAccountsDone_ = nullptr;
    then();
}

void BrowserWindow::ClearBrowsingData(std::function<void(bool)> done) {
    onUiThread_("BrowserWindow::ClearBrowsingData");
    // Answered once only, even by an engine that refuses at once and still calls back.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto once = [answer](bool ok) {
        if (!*answer) return;
        std::function<void(bool)> run = std::move(*answer);
        *answer = nullptr;
        run(ok);
    };
    engine::Profile* profile = closing_ ? nullptr : Profile();
    if (!profile) {
        once(false);
        return;
    }
    std::weak_ptr<int> alive = alive_;
    const engine::Result result = profile->ClearBrowsingDataAll([alive, once](engine::Result cleared) {
        if (alive.lock()) once(cleared == engine::kOk);
    });
    if (result != engine::kOk) once(false);
}

void BrowserWindow::RequestClose() {
    onUiThread_("BrowserWindow::RequestClose");
    if (closing_) return;
    closing_ = true;
    const bool clearAll = settings::Read(settings_, settings::kClearDataOnExit);
    engine::Profile* profile = Profile();
    if (!profile || (!clearAll && !settings::Read(settings_, settings::kForgetAccounts))) {
        FinishClose();
        return;
    }
    // Nothing of a page may survive into the clearing, or write after it.
    CloseAllTabs();
    // The customer's session ends with the close: so do the files it downloaded.
    if (downloads_) downloads_->RemoveSessionFiles();
    services_.desktop->Loop().StartTimer(kCloseFallbackTimer, kClearingFallbackMs, false, [this] { FinishClose(); });
    std::weak_ptr<int> alive = alive_;
    auto finish = [this, alive](engine::Result) {
        if (alive.lock()) FinishClose();
    };
    const engine::Result result =
        clearAll ? profile->ClearBrowsingDataAll(finish) : profile->ClearBrowsingData(kAccountDataKinds, finish);
    if (result != engine::kOk) FinishClose();
}

void BrowserWindow::FinishClose() {
    if (!window_ || windowDestroyed_) return;
    services_.desktop->Loop().KillTimer(kCloseFallbackTimer);
    CloseAdmin();
    CloseAllTabs();
    if (chromeView_) chromeView_->Close();
    chromeView_.reset();
    window_->Destroy();
}

void BrowserWindow::Restart() {
    services_.desktop->Loop().KillTimer(kRestartTimer);
    // A failed start is not reported: the browser closes all the same.
    if (services_.startProcess) (void)services_.startProcess({app::ExePath(), kRestartSwitch});
    // The customer's data stays: the new process takes the session over.
    closing_ = true;
    FinishClose();
}

}  // namespace browser
