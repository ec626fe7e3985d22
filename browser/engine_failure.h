#pragma once

#include <nlohmann/json.hpp>

#include <string>

// What the customer is told when the web engine cannot start.
namespace browser {

// The engine is not installed: the text asks whether to open the install instructions.
std::string EngineMissingText(const nlohmann::json& settings);
// The engine is installed but failed to start.
std::string EngineFailedText(const nlohmann::json& settings);
// The README's install instructions as a file:// URI: the README beside the executable or
// in a folder above it, else the project's README name alone.
std::string InstallInstructionsUri();
// A local path as a file:// URI, every byte outside the unreserved set percent-encoded.
std::string FileUri(const std::string& path);

}  // namespace browser
