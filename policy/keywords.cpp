/*
 * Matches the operator's blocked keywords against a URL: path and query words must equal a folded
 * keyword, while a host label need only contain one, unless it also holds an excusing word.
 */
#include "policy/keywords.h"

#include <limits>

#include "app/encoding.h"
#include "policy/keyword_text.h"
#include "settings/read.h"

namespace policy {

std::vector<std::string> KeywordTokens(std::string_view text) {
    std::vector<std::string> tokens;
    (void)AnyTextToken(text, false, std::numeric_limits<std::size_t>::max(), [&](std::string_view token) {
        tokens.emplace_back(token);
        return false;
    });
    return tokens;
}

std::string FoldKeyword(std::string_view keyword) { return FoldText(keyword); }

bool HasExcusingWord(std::string_view label) {
    for (std::string_view word : kExcusingWords)
        if (label.find(word) != std::string_view::npos) return true;
    return false;
}

bool HostLabelHasKeyword(std::string_view host, std::string_view keyword) {
    return AnyKeywordLabel(host, [keyword](std::string_view label) {
        return label.find(keyword) != std::string_view::npos && !HasExcusingWord(label);
    });
}

bool HasBlockedKeyword(const ParsedUrl& url, const nlohmann::json& settings) {
    if (!settings::Read(settings, settings::kSafeSearch)) return false;
    const std::vector<std::string_view> keywords = settings::ReadStrings(settings, settings::kBlockedKeywords);
    if (keywords.empty()) return false;
    // The space keeps the last path word and first query word apart; decoding here once is why
    // tokenizing passes formEncoded false. Example: "/a" and "q=Sex+Toys" give the tokens "a",
    // "q", "sex", "toys".
    const std::vector<std::string> tokens = KeywordTokens(app::FormDecode(url.path + " " + url.query));
    for (std::string_view element : keywords) {
        const std::string keyword = FoldKeyword(element);
        // An empty keyword is found in every label.
        if (keyword.empty()) continue;
        if (HostLabelHasKeyword(url.host, keyword)) return true;
        for (const std::string& token : tokens)
            if (token == keyword) return true;
    }
    return false;
}

}  // namespace policy
