#pragma once

#include <nlohmann/json.hpp>

#include <functional>

#include "cloud/state.h"
#include "engine/environment.h"
#include "os/desktop.h"
#include "update/updater.h"

namespace admin {

// Hands a task to the UI loop from any thread; it runs there only while the main window
// still lives, and is dropped otherwise.
using WorkerPost = std::function<void(std::function<void()> task)>;

// What the main window lends its admin window. The host must outlive the admin window;
// every call is made on the UI thread.
class AdminHost {
public:
    virtual ~AdminHost() = default;

    virtual os::Desktop& Desktop() = 0;
    // The main window, the owner of the panel's window.
    virtual os::Window* OwnerWindow() = 0;
    // Null before the engine is up.
    virtual engine::Environment* Environment() = 0;
    // The main window's copy of the settings.
    virtual const nlohmann::json& WindowSettings() const = 0;
    // Whether the panel should open on its update view; asking clears the request.
    virtual bool TakeOpensUpdate() = 0;
    virtual WorkerPost PosterForWorkers() = 0;
    // The panel was asked to close: the host disposes of it through a posted task.
    virtual void AdminClosed() = 0;

    // The customer session, after a save: takes the stored settings; true when the browser
    // restarts to apply them.
    virtual bool ApplySettings(const nlohmann::json& previous) = 0;
    // `done` runs once on the UI thread with whether the engine cleared everything.
    virtual void ClearBrowsingData(std::function<void(bool ok)> done) = 0;
    virtual void RequestClose() = 0;

    // Fetches the video tools; `done` may run on a worker thread. A second call while one
    // runs is answered false at once.
    virtual void InstallTools(bool withFfmpeg, std::function<void(bool ok)> done) = 0;
    virtual void OpenDefaultAppsSettings() = 0;
    virtual bool IsDefaultBrowser() = 0;
    virtual void SyncCloud() = 0;
    virtual cloud::State Cloud() = 0;
    // Where an update is fetched, checked and started.
    virtual updater::InstallEnvironment UpdateEnvironment() = 0;
};

}  // namespace admin
