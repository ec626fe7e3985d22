#include "policy/compiled_policy.h"

#include <nlohmann/json.hpp>

#include "app/text.h"
#include "policy/host_match.h"
#include "policy/keyword_text.h"
#include "policy/keywords.h"
#include "settings/read.h"
#include "policy/site_lists.h"

namespace policy {

CompiledPolicy::CompiledPolicy() = default;

CompiledPolicy::CompiledPolicy(const nlohmann::json& settings)
    : safeSearch_(settings::Read(settings, settings::kSafeSearch)),
      youtubeShorts_(settings::Read(settings::Section(settings, settings::kBlockedReels), settings::kYouTubeShorts)),
      facebookReels_(settings::Read(settings::Section(settings, settings::kBlockedReels), settings::kFacebookReels)),
      instagramReels_(settings::Read(settings::Section(settings, settings::kBlockedReels), settings::kInstagramReels)),
      tiktokBlock_(settings::Read(settings::Section(settings, settings::kBlockedReels), settings::kTikTokBlock)),
      allowedSitesOnly_(settings::Read(settings, settings::kAllowedSitesOnly)) {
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
        std::string keyword = FoldKeyword(entry);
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
    return !IsAllowedSite(host) && (allowedSitesOnly_ || blockedHosts_.ContainsHostOrParent(host));
}

bool CompiledPolicy::AllowsAppLink(std::string_view scheme) const {
    for (const std::string& link : appLinks_)
        if (link == scheme) return true;
    return false;
}

bool HasBlockedKeyword(const KeywordRules& rules, const ParsedUrl& url) {
    if (!rules.active) return false;
    if (AnyKeywordLabel(url.host, [&rules](std::string_view label) {
            return OccursIn(rules.matcher, label) && !HasExcusingWord(label);
        }))
        return true;
    auto isKeyword = [&rules](std::string_view token) {
        return token.size() >= rules.shortest && Contains(rules.words, token);
    };
    // No escape, character or token can span the space that joins path and query, so the
    // two are read one after the other.
    return AnyTextToken(url.path, true, rules.longest, isKeyword) ||
           AnyTextToken(url.query, true, rules.longest, isKeyword);
}

}  // namespace policy
