#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "policy/url.h"

namespace policy {

// YouTube's restricted mode, asked for by one request header.
inline constexpr std::string_view kYouTubeRestrictHeader = "YouTube-Restrict";
inline constexpr std::string_view kYouTubeRestrictValue = "Strict";

// The search URL with the engine's strict mode forced, or "" when the URL is no search of
// a known engine or already carries the forced value (CarriesForcedSafeSearch). A rewrite
// leaves the parameter exactly once, with the forced value, whatever occurrences and
// encodings of its name the URL held. Port and user info are dropped.
[[nodiscard]] std::string SafeSearchUrl(const ParsedUrl& url);

// The URL is a search of a known engine and every occurrence of the engine's parameter
// (names compared form-decoded) has the forced value, so whichever occurrence the engine
// honours, strict mode is on. The tab's guard against safe-search redirect loops may let
// through only a URL for which this holds; any other search it must rewrite or stop.
[[nodiscard]] bool CarriesForcedSafeSearch(std::string_view url);

// "google" followed by one or more labels, optionally after a first "www" label.
[[nodiscard]] bool IsGoogleHost(std::string_view host);

// YouTube's main and no-cookie domains with their subdomains, or exactly one of its two
// API hosts (their subdomains do not count).
[[nodiscard]] bool IsYouTubeHost(std::string_view host);

// The Google search for the text, with the interface language, the country and, unless
// "safe_search" is off, the safe parameter.
[[nodiscard]] std::string SearchUrl(std::string_view text, const nlohmann::json& settings, std::string_view hl,
                                    std::string_view gl);

}  // namespace policy
