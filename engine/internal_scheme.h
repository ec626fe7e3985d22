#pragma once

#include <string>

namespace engine {

// WebKitGTK cannot serve content under an https origin, so the webkit backend serves the
// internal origin under this secure custom scheme and translates at its boundary. Nothing
// outside that backend sees the custom form.
inline constexpr const char* kInternalScheme = "vandrel";

// "https://<internal host>/..." → "vandrel://<internal host>/..."; anything else unchanged.
std::string ToEngineUri(const std::string& uri);
// The reverse, for source URLs and request URIs reported by the engine.
std::string FromEngineUri(const std::string& uri);

}  // namespace engine
