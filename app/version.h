#pragma once

namespace app {

inline constexpr const char* kVersion = "4.0.4";
inline constexpr const char* kProductName = "Vandrel Browser";

}  // namespace app
