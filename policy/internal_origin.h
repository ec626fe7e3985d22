#pragma once

#include <string>
#include <string_view>

namespace policy {

// One fixed name under a top-level domain reserved never to resolve, so an internal
// URL can never reach the network by accident.
inline constexpr const char* kInternalHost = "vandrel.invalid";
inline constexpr const char* kInternalOrigin = "https://vandrel.invalid";
static_assert(std::string_view(kInternalOrigin).starts_with("https://") &&
              std::string_view(kInternalOrigin).substr(8) == std::string_view(kInternalHost));

inline constexpr const char* kHomePage = "home.html";

// Judged on the text itself: an upper-case scheme or an explicit port makes a URL external.
[[nodiscard]] bool IsInternalUrl(std::string_view url);

// The internal origin, "/" and the path (which may carry a query) unchanged.
[[nodiscard]] std::string InternalUrl(std::string_view path);

// The start page.
[[nodiscard]] std::string HomeUrl();

}  // namespace policy
