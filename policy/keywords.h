#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "policy/url.h"

namespace policy {

// Words that excuse a whole host label containing a blocked keyword (place names and
// ordinary words that happen to contain one). Hosts only: path and query tokens must
// equal a keyword exactly.
inline constexpr std::array<std::string_view, 12> kExcusingWords = {
    "essex", "sussex", "wessex", "middlesex", "sextant", "sexton",
    "unisex", "sextet", "adulteducation", "adultlearning", "nudel", "sexta"};

// The maximal runs of ASCII letters and digits, lower-cased; every other byte separates.
[[nodiscard]] std::vector<std::string> KeywordTokens(std::string_view text);

[[nodiscard]] bool HasExcusingWord(std::string_view label);

// Some "."-separated label of the host contains the keyword and no excusing word.
[[nodiscard]] bool HostLabelHasKeyword(std::string_view host, std::string_view keyword);

// Only with safe search on: a keyword of "blocked_keywords" is in a host label, or equals
// a token of the form-decoded path and query.
[[nodiscard]] bool HasBlockedKeyword(const ParsedUrl& url, const nlohmann::json& settings);

}  // namespace policy
