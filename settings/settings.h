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

    // Tests only: a fresh process store over other sources.
    static void ResetForTesting(settings::StoreSources sources);

private:
    static settings::SettingsStore& Store();
};
