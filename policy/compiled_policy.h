#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "policy/flat_string_set.h"
#include "policy/keyword_matcher.h"
#include "policy/string_set.h"
#include "policy/url.h"

namespace policy {

// What the keyword check reads, as flat views: of a compiled policy or of a rules image.
struct KeywordRules {
    FlatKeywordMatcher matcher;  // the keywords, for host labels
    FlatStringSet words;         // the keywords, for path and query tokens
    std::size_t shortest = 0;
    std::size_t longest = 0;
    bool active = false;  // safe search is on and there are keywords
};

// Only with the rules active: a keyword is in a host label that no excusing word
// excuses, or equals a token of the form-decoded path or query.
[[nodiscard]] bool HasBlockedKeyword(const KeywordRules& rules, const ParsedUrl& url);

// A settings document's content policy, prepared once: site lists as host-key sets and
// keywords ready to match. It gives the same answers as the functions that read the
// document directly, at a cost that does not grow with the lists. Immutable once built,
// so any thread may use it; whoever holds a settings copy holds its compiled policy.
class CompiledPolicy {
public:
    // The policy of a document with none of the keys.
    CompiledPolicy();
    explicit CompiledPolicy(const nlohmann::json& settings);

    [[nodiscard]] bool IsAllowedSite(std::string_view host) const;
    // An allowed site is never blocked; with "allowed_sites_only" on, every other host is.
    [[nodiscard]] bool IsBlockedSite(std::string_view host) const;
    [[nodiscard]] bool HasBlockedKeyword(const ParsedUrl& url) const { return policy::HasBlockedKeyword(Keywords(), url); }
    // Valid while the policy lives.
    [[nodiscard]] KeywordRules Keywords() const {
        return {keywordMatcher_.Flat(), keywordSet_.Flat(), shortestKeyword_, longestKeyword_, keywordsActive_};
    }
    // The scheme (lower case) is one of "allowed_app_links".
    [[nodiscard]] bool AllowsAppLink(std::string_view scheme) const;

    [[nodiscard]] bool safeSearch() const { return safeSearch_; }
    [[nodiscard]] bool youtubeShorts() const { return youtubeShorts_; }
    [[nodiscard]] bool facebookReels() const { return facebookReels_; }
    [[nodiscard]] bool instagramReels() const { return instagramReels_; }
    [[nodiscard]] bool tiktokBlock() const { return tiktokBlock_; }
    [[nodiscard]] bool allowedSitesOnly() const { return allowedSitesOnly_; }
    [[nodiscard]] const StringSet& blockedHosts() const { return blockedHosts_; }
    [[nodiscard]] const StringSet& allowedHosts() const { return allowedHosts_; }
    [[nodiscard]] const std::vector<std::string>& appLinks() const { return appLinks_; }

private:
    StringSet blockedHosts_;
    StringSet allowedHosts_;
    std::vector<std::string> appLinks_;
    KeywordMatcher keywordMatcher_;
    StringSet keywordSet_;
    std::size_t shortestKeyword_ = 0;
    std::size_t longestKeyword_ = 0;
    bool keywordsActive_ = false;
    bool safeSearch_ = true;
    bool youtubeShorts_ = false;
    bool facebookReels_ = false;
    bool instagramReels_ = false;
    bool tiktokBlock_ = false;
    bool allowedSitesOnly_ = false;
};

}  // namespace policy
