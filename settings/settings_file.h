#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// The settings file's companions on disk and the steps that keep it from being lost.
namespace settings {

// The previous good document, kept at every save.
std::string BackupPathOf(const std::string& settingsFile);
// Locked by every process for the whole of a save, so that saves take turns.
std::string LockPathOf(const std::string& settingsFile);

// The text as a document; absent when it is not JSON or not an object.
std::optional<nlohmann::json> ParseDocument(std::string_view text);

// Moves a damaged settings file out of the way, keeping it for whoever wants to look at it:
// <file>.damaged-YYYYMMDD-HHMMSS in local time, with "-2", "-3" ... when that name is
// taken. The new path, or empty when it could not be moved.
std::string MoveDamagedAside(const std::string& settingsFile);

// Sets on target every top-level key whose value differs between before and after, and
// removes those after no longer has: one writer's changes laid over another's document.
void ApplyChanges(nlohmann::json& target, const nlohmann::json& before, const nlohmann::json& after);

}  // namespace settings
