#pragma once

#include <string>
#include <string_view>

#include "policy/url.h"

namespace policy {

// The search URL with the engine's strict mode forced, or "" when the URL is no search of
// a known engine or already carries the forced value. Port and user info are dropped.
[[nodiscard]] std::string SafeSearchUrl(const ParsedUrl& url);

// "google" followed by one or more labels, optionally after a first "www" label.
[[nodiscard]] bool IsGoogleHost(std::string_view host);

}  // namespace policy
