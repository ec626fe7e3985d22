#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cloud/state.h"
#include "pages/location.h"

// The start-up data each internal page finds in window.__BOOT__.
namespace pages {

inline constexpr std::string_view kBootMarker = "/*__BOOT__*/";
// Larger local pictures are left out of pages rather than inlined.
inline constexpr std::uintmax_t kMaxImageBytes = 8388608;

// Language, direction, theme and version: what every page gets.
[[nodiscard]] nlohmann::json PageBoot(const nlohmann::json& settings);

// The start page's object from settings, cloud content and location as given.
[[nodiscard]] nlohmann::json BuildHomeBoot(const nlohmann::json& settings, const cloud::State& cloud,
                                           const Location& location);
// The same with the cloud content and location of this moment.
[[nodiscard]] nlohmann::json HomeBoot(const nlohmann::json& settings);

// The basic object with whether the video tools are present.
[[nodiscard]] nlohmann::json AdminBoot(const nlohmann::json& settings,
                                       const std::function<bool(const char* tool)>& hasTool);

// An http(s) or data reference as it is; a local picture as a data URL; "" for a file
// that is missing, unreadable, not a plain file or above kMaxImageBytes.
[[nodiscard]] std::string ImageDataUrl(const std::string& reference);

// "window.__BOOT__=" + the object as script JSON + ";" in place of every marker.
[[nodiscard]] std::string InsertBootStatement(std::string_view body, const nlohmann::json& boot);

// The page body served for the path with its boot object, built from the settings now.
[[nodiscard]] std::string InsertBootData(const std::string& path, const std::string& body);

}  // namespace pages
