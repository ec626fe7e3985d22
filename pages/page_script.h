#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

// The settings handed to the script that runs in every site the customer opens.
namespace pages {

// The settings object: quality ceilings, volume ceiling, playback ban and its message,
// skip button and short-video rules.
[[nodiscard]] nlohmann::json PageScriptObject(const nlohmann::json& settings);

// That object as script JSON.
[[nodiscard]] std::string PageScriptSettings(const nlohmann::json& settings);

// The injected script followed by its first call with the settings, the window's token and
// the secret the host's updates carry.
[[nodiscard]] std::string InjectedScriptText(const nlohmann::json& settings, const std::string& pageScriptToken);

// Hands new settings, with the secret, to the function the script registered under the
// token, if any.
[[nodiscard]] std::string SettingsUpdateScript(const nlohmann::json& settings, const std::string& pageScriptToken);

}  // namespace pages
