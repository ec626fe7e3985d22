#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "cloud/state.h"
#include "cloud/sync_loop.h"
#include "downloads/download_owner.h"
#include "engine/engine.h"
#include "os/desktop.h"

namespace proxy {
class ThrottlingProxy;
}

namespace browser {

// What the process lends its main window. The desktop and the engine must outlive the
// window; the functions are called on the UI thread.
struct WindowServices {
    os::Desktop* desktop = nullptr;
    engine::Backend* engine = nullptr;
    // A copy of the settings store's document.
    std::function<nlohmann::json()> settings;
    // Sets one key in the settings store and saves it.
    std::function<void(const char* key, const nlohmann::json& value)> updateSetting;
    // A copy of the cloud panel's last content.
    std::function<cloud::State()> cloud;
    // Whom the sync thread tells about changed content (empty: nobody).
    std::function<void(cloud::UpdateNotice)> watchCloud;
    // Whom the managed-settings watch tells, from its thread, that what is in force changed
    // (empty: nobody).
    std::function<void(std::function<void()>)> watchManaged;
    // Wakes the sync thread for a pass now.
    std::function<void()> syncCloud;
    // The lower-case country code the location lookup found.
    std::function<std::string()> country;
    // Whether the browser is the desktop's default web browser.
    std::function<bool()> isDefaultBrowser;
    // Starts the desktop's default-browser choice; may take a while, so off the UI thread.
    std::function<void()> openDefaultAppsSettings;
    // Starts a program (argv[0] is its path) that outlives us; false when it cannot start.
    std::function<bool(const std::vector<std::string>& argv)> startProcess;
    // Why the engine's sandbox cannot start on this machine; "" when it can (may be empty).
    std::function<std::string()> engineSandboxFault;
    // The window fills in the proxy's port.
    downloads::DownloadConfig downloadConfig;

    // The real ones: the settings store, the cloud state, the location lookup.
    static WindowServices ForProcess(os::Desktop& desktop, engine::Backend& engine);
};

}  // namespace browser
