#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "policy/url.h"
#include "policy/web_host.h"

namespace policy {

// Words that excuse a whole host label containing a blocked keyword (place names and
// ordinary words that happen to contain one). Hosts only: path and query tokens must
// equal a keyword exactly.
inline constexpr std::array<std::string_view, 12> kExcusingWords = {
    "essex", "sussex", "wessex", "middlesex", "sextant", "sexton",
    "unisex", "sextet", "adulteducation", "adultlearning", "nudel", "sexta"};

// The words of the text (see AnyTextToken): runs of letters of one script, digits and
// combining marks, case-folded; punctuation, spaces, symbols and broken UTF-8 separate.
[[nodiscard]] std::vector<std::string> KeywordTokens(std::string_view text);

// A keyword of "blocked_keywords" as it is compared: case-folded, not trimmed.
[[nodiscard]] std::string FoldKeyword(std::string_view keyword);

[[nodiscard]] bool HasExcusingWord(std::string_view label);

// Calls onLabel(label) for each "."-separated label of the host in the form keywords are
// matched against (KeywordLabel), until it returns true; the result is whether it did.
// Labels of a parsed host that are plain lower-case ASCII are in that form already.
template <typename OnLabel>
bool AnyKeywordLabel(std::string_view host, OnLabel&& onLabel) {
    for (;;) {
        const std::size_t dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        bool plain = !label.starts_with("xn--");
        for (char c : label) plain = plain && static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z');
        if (plain ? onLabel(label) : onLabel(std::string_view(KeywordLabel(label)))) return true;
        if (dot == std::string_view::npos) return false;
        host.remove_prefix(dot + 1);
    }
}

// Some "."-separated label of the host, in its Unicode form and case-folded (KeywordLabel),
// contains the keyword and no excusing word. The keyword is folded already.
[[nodiscard]] bool HostLabelHasKeyword(std::string_view host, std::string_view keyword);

// Only with safe search on: a keyword of "blocked_keywords" is in a host label, or equals
// a token of the form-decoded path and query.
[[nodiscard]] bool HasBlockedKeyword(const ParsedUrl& url, const nlohmann::json& settings);

}  // namespace policy
