#include "policy/compiled_policy.h"

#include <nlohmann/json.hpp>

#include "app/text.h"
#include "policy/host_match.h"
#include "policy/keywords.h"
#include "settings/read.h"
#include "policy/site_lists.h"

namespace policy {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsTokenByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Calls onToken(token) for each keyword token of the form-decoded text, decoding as it
// goes (the same bytes as FormDecode and then KeywordTokens, without building either).
// A token longer than `longest` cannot be a keyword and is reported as too long (empty).
template <typename OnToken>
bool AnyDecodedToken(std::string_view text, std::size_t longest, OnToken onToken) {
    char token[64];
    std::string longToken;
    std::size_t length = 0;
    bool tooLong = false;
    auto flush = [&]() {
        bool hit = false;
        if (length > 0 && !tooLong)
            hit = onToken(longest < sizeof token ? std::string_view(token, length) : std::string_view(longToken));
        length = 0;
        tooLong = false;
        longToken.clear();
        return hit;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            c = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        }
        c = LowerAscii(c);
        if (!IsTokenByte(c)) {
            if (flush()) return true;
            continue;
        }
        if (tooLong) continue;
        if (++length > longest) {
            tooLong = true;
        } else if (longest < sizeof token) {
            token[length - 1] = c;
        } else {
            longToken.push_back(c);
        }
    }
    return flush();
}

}  // namespace

CompiledPolicy::CompiledPolicy() = default;

CompiledPolicy::CompiledPolicy(const nlohmann::json& settings)
    : safeSearch_(settings::Read(settings, settings::kSafeSearch)),
      youtubeShorts_(settings::Read(settings::Section(settings, settings::kBlockedReels), settings::kYouTubeShorts)),
      facebookReels_(settings::Read(settings::Section(settings, settings::kBlockedReels), settings::kFacebookReels)),
      instagramReels_(settings::Read(settings::Section(settings, settings::kBlockedReels), settings::kInstagramReels)),
      tiktokBlock_(settings::Read(settings::Section(settings, settings::kBlockedReels), settings::kTikTokBlock)) {
    for (const std::string& key : BlockedHosts(settings)) blockedHosts_.Add(key);
    blockedHosts_.Compact();
    for (std::string_view entry : settings::ReadStrings(settings, settings::kAllowedSites)) allowedHosts_.Add(NormaliseSiteEntry(entry));
    allowedHosts_.Compact();
    for (std::string_view entry : settings::ReadStrings(settings, settings::kAllowedAppLinks)) {
        std::string scheme = app::ToLowerAscii(app::Trim(entry));
        if (!scheme.empty()) appLinks_.push_back(std::move(scheme));
    }

    std::vector<std::string> keywords;
    for (std::string_view entry : settings::ReadStrings(settings, settings::kBlockedKeywords)) {
        std::string keyword = app::ToLowerAscii(entry);
        if (keyword.empty()) continue;
        if (shortestKeyword_ == 0 || keyword.size() < shortestKeyword_) shortestKeyword_ = keyword.size();
        if (keyword.size() > longestKeyword_) longestKeyword_ = keyword.size();
        keywordSet_.Add(keyword);
        keywords.push_back(std::move(keyword));
    }
    keywordSet_.Compact();
    keywordMatcher_ = KeywordMatcher(keywords);
    keywordsActive_ = safeSearch_ && !keywords.empty();
}

bool CompiledPolicy::IsAllowedSite(std::string_view host) const { return allowedHosts_.ContainsHostOrParent(host); }

bool CompiledPolicy::IsBlockedSite(std::string_view host) const {
    return !IsAllowedSite(host) && blockedHosts_.ContainsHostOrParent(host);
}

bool CompiledPolicy::AllowsAppLink(std::string_view scheme) const {
    for (const std::string& link : appLinks_)
        if (link == scheme) return true;
    return false;
}

bool CompiledPolicy::TokenIsKeyword(std::string_view token) const {
    return token.size() >= shortestKeyword_ && keywordSet_.Contains(token);
}

bool CompiledPolicy::HasBlockedKeyword(const ParsedUrl& url) const {
    if (!keywordsActive_) return false;
    std::string_view host = url.host;
    for (;;) {
        const std::size_t dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        if (keywordMatcher_.OccursIn(label) && !HasExcusingWord(label)) return true;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    auto isKeyword = [this](std::string_view token) { return TokenIsKeyword(token); };
    // No escape or token can span the space that joins path and query, so the two are
    // read one after the other.
    return AnyDecodedToken(url.path, longestKeyword_, isKeyword) ||
           AnyDecodedToken(url.query, longestKeyword_, isKeyword);
}

}  // namespace policy
