#pragma once

namespace policy {

// One fixed name under a top-level domain reserved never to resolve, so an internal
// URL can never reach the network by accident.
inline constexpr const char* kInternalHost = "vandrel.invalid";
inline constexpr const char* kInternalOrigin = "https://vandrel.invalid";

}  // namespace policy
