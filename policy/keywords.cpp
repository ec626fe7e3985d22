#include "policy/keywords.h"

#include "app/encoding.h"
#include "app/text.h"
#include "settings/read.h"

namespace policy {
namespace {

bool IsTokenByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::vector<std::string> KeywordTokens(std::string_view text) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !IsTokenByte(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && IsTokenByte(text[i])) ++i;
        if (i > start) tokens.push_back(app::ToLowerAscii(text.substr(start, i - start)));
    }
    return tokens;
}

bool HasExcusingWord(std::string_view label) {
    for (std::string_view word : kExcusingWords)
        if (label.find(word) != std::string_view::npos) return true;
    return false;
}

bool HostLabelHasKeyword(std::string_view host, std::string_view keyword) {
    for (;;) {
        const size_t dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        if (label.find(keyword) != std::string_view::npos && !HasExcusingWord(label)) return true;
        if (dot == std::string_view::npos) return false;
        host.remove_prefix(dot + 1);
    }
}

bool HasBlockedKeyword(const ParsedUrl& url, const nlohmann::json& settings) {
    if (!settings::Read(settings, settings::kSafeSearch)) return false;
    const std::vector<std::string_view> keywords = settings::ReadStrings(settings, settings::kBlockedKeywords);
    if (keywords.empty()) return false;
    const std::vector<std::string> tokens = KeywordTokens(app::FormDecode(url.path + " " + url.query));
    for (std::string_view element : keywords) {
        const std::string keyword = app::ToLowerAscii(element);
        if (keyword.empty()) continue;
        if (HostLabelHasKeyword(url.host, keyword)) return true;
        for (const std::string& token : tokens)
            if (token == keyword) return true;
    }
    return false;
}

}  // namespace policy
