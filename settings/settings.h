#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "settings/settings_store.h"

// The process-wide settings store, as every part of the browser reaches it.
class Settings {
public:
    static void Load();
    static nlohmann::json Snapshot();
    static bool Update(const std::function<void(nlohmann::json&)>& change);
    static std::string MachineId();
    static std::string PanelUrl();
    static void ApplyAdminConfig(nlohmann::json& document, const nlohmann::json& config);

    static void SetAdminPassword(const std::string& password);
    static bool VerifyAdminPassword(const std::string& password);
    static bool IsDefaultAdminPassword();
    static nlohmann::json AdminView();

    static settings::ManagedSettings Managed();
    // Watches the managed folder from now on; each change that alters what is in force is
    // read and then reported to `changed` on the watch's thread. Another call replaces
    // whom it tells; an empty one tells nobody.
    static void WatchManaged(std::function<void()> changed);

    // Tests only: a fresh process store over other sources.
    static void ResetForTesting(settings::StoreSources sources);

private:
    static settings::SettingsStore& Store();
};
