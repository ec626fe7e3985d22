#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace downloads {

// The folder of setting "download_path", created when missing; the user's Downloads
// folder when the setting is empty or the folder cannot be made.
[[nodiscard]] std::string DownloadFolder(const nlohmann::json& settings);

// folder/name, or with " (n)" before the extension while that name is taken, n up to 999.
// A name whose only dot is its first character has no extension: ".profile (1)".
[[nodiscard]] std::string UniquePath(const std::string& folder, const std::string& name);

// The file name of an engine's suggested path (after its last slash or backslash);
// "download" when that leaves nothing usable.
[[nodiscard]] std::string SuggestedFileName(const std::string& suggestedPath);

}  // namespace downloads
