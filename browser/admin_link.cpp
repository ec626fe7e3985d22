// Where the window meets the admin panel.
#include "browser/admin_link.h"

#include "admin/admin_window.h"
#include "browser/browser_window.h"

namespace browser {

// A live panel is raised instead of opening a second one, while a panel that is already closing is
// destroyed first so that a fresh one can open. The link is made on first use and reused by every
// later panel. The new panel is kept only if Create succeeds, so after a failure admin_ stays null
// and the next call tries again.
void BrowserWindow::OpenAdmin() {
    onUiThread_("BrowserWindow::OpenAdmin");
    if (!environment_ || closing_) return;
    if (admin_ && !admin_->Closing()) {
        admin_->BringToFront();
        return;
    }
    if (admin_) {
        admin_->Destroy();
        admin_.reset();
    }
    if (!adminLink_) adminLink_ = std::make_unique<AdminLink>(*this);
    auto panel = std::make_unique<admin::AdminWindow>(*adminLink_, admin::LoginGuard::ForProcess());
    if (panel->Create()) admin_ = std::move(panel);
}

// Teardown waits for a posted task instead of happening inside this call. The pointer saved now
// lets the task tell the closed panel from one opened meanwhile. Focus goes back to the active tab
// even when nothing is torn down.
void BrowserWindow::AdminClosed() {
    admin::AdminWindow* closed = admin_.get();
    PostTask([this, closed] {
        // A panel opened since then is not the one that closed.
        if (admin_ && admin_.get() == closed && admin_->Closing()) {
            admin_->Destroy();
            admin_.reset();
        }
        if (tabs::Tab* tab = ActiveTab()) tab->Focus();
    });
}

void BrowserWindow::CloseAdmin() {
    onUiThread_("BrowserWindow::CloseAdmin");
    if (!admin_) return;
    admin_->Destroy();
    admin_.reset();
}

void BrowserWindow::SetDefaultBrowser() {
    // The desktop's settings are a way out of kiosk mode; its banner is off there anyway.
    if (kiosk_) return;
    if (services_.openDefaultAppsSettings) services_.openDefaultAppsSettings();
}

os::Desktop& AdminLink::Desktop() { return *window_.services_.desktop; }
os::Window* AdminLink::OwnerWindow() { return window_.window_.get(); }
engine::Environment* AdminLink::Environment() { return window_.environment_.get(); }
const nlohmann::json& AdminLink::WindowSettings() const { return window_.settings_; }

// Reading clears the flag, so only the first call after it is set returns true.
bool AdminLink::TakeOpensUpdate() {
    const bool opensUpdate = window_.adminOpensUpdate_;
    window_.adminOpensUpdate_ = false;
    return opensUpdate;
}

// The returned function keeps the loop's poster and a weak reference to the window, not the window
// itself. A task posted after the window is gone is dropped when it reaches the loop.
admin::WorkerPost AdminLink::PosterForWorkers() {
    std::shared_ptr<os::TaskPoster> poster = Desktop().Loop().Poster();
    std::weak_ptr<int> alive = window_.alive_;
    return [poster, alive](std::function<void()> task) {
        poster->PostTask([alive, task = std::move(task)] {
            if (alive.lock()) task();
        });
    };
}

void AdminLink::AdminClosed() { window_.AdminClosed(); }
bool AdminLink::ApplySettings(const nlohmann::json& previous) { return window_.ApplySettings(previous); }
void AdminLink::ClearBrowsingData(std::function<void(bool)> done) { window_.ClearBrowsingData(std::move(done)); }
void AdminLink::RequestClose() { window_.RequestClose(); }

// Without a download manager the callback still gets an answer, false, at once.
void AdminLink::InstallTools(bool withFfmpeg, std::function<void(bool)> done) {
    if (window_.downloads_)
        window_.downloads_->InstallTools(withFfmpeg, std::move(done));
    else if (done)
        done(false);
}

void AdminLink::OpenDefaultAppsSettings() { window_.SetDefaultBrowser(); }
// False when the process has no such service.
bool AdminLink::IsDefaultBrowser() { return window_.services_.isDefaultBrowser && window_.services_.isDefaultBrowser(); }

void AdminLink::SyncCloud() {
    if (window_.services_.syncCloud) window_.services_.syncCloud();
}

// An empty state when the process has no cloud service.
cloud::State AdminLink::Cloud() { return window_.services_.cloud ? window_.services_.cloud() : cloud::State{}; }

updater::InstallEnvironment AdminLink::UpdateEnvironment() { return updater::InstallEnvironment::ForThisMachine(); }

}  // namespace browser
