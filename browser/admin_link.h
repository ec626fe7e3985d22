#pragma once

#include "admin/admin_host.h"

namespace browser {

class BrowserWindow;

// What the main window lends its admin panel: its window, engine and settings, the
// customer session's entries and the process's services.
class AdminLink : public admin::AdminHost {
public:
    explicit AdminLink(BrowserWindow& window) : window_(window) {}

    os::Desktop& Desktop() override;
    os::Window* OwnerWindow() override;
    engine::Environment* Environment() override;
    const nlohmann::json& WindowSettings() const override;
    bool TakeOpensUpdate() override;
    admin::WorkerPost PosterForWorkers() override;
    void AdminClosed() override;
    bool ApplySettings(const nlohmann::json& previous) override;
    void ClearBrowsingData(std::function<void(bool ok)> done) override;
    void RequestClose() override;
    void InstallTools(bool withFfmpeg, std::function<void(bool ok)> done) override;
    void OpenDefaultAppsSettings() override;
    bool IsDefaultBrowser() override;
    void SyncCloud() override;
    cloud::State Cloud() override;
    updater::InstallEnvironment UpdateEnvironment() override;

private:
    BrowserWindow& window_;
};

}  // namespace browser
