#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/compiled_policy.h"
#include "policy/flat_string_set.h"
#include "policy/url.h"

namespace policy {

// The request-level part of a settings document's policy, and all that the verdict on a
// tab's main document reads (site lists, keywords, app links, the safe-search and
// short-video switches), as one immutable, position-independent block of bytes: compiled
// once, then mapped read-only by every process that filters requests and read in place,
// with no copy and no second compilation. It answers as the CompiledPolicy of the same
// settings does, so the navigation verdict can be reached from either.
class PolicyImage {
public:
    // The image of a settings document.
    [[nodiscard]] static std::string Build(const nlohmann::json& settings);

    // A view over an image's bytes, which must stay mapped while the view is used. Absent
    // when the bytes are not one whole, undamaged image of this version: every size, offset
    // and slot is checked and the checksum must match, so damaged bytes never reach a lookup.
    [[nodiscard]] static std::optional<PolicyImage> Open(std::string_view bytes);

    // Of an image's bytes, its own checksum field counted as zero.
    [[nodiscard]] static std::uint64_t Checksum(std::string_view bytes);

    [[nodiscard]] bool IsAllowedSite(std::string_view host) const;
    // An allowed site is never blocked; with "allowed_sites_only" on, every other host is.
    [[nodiscard]] bool IsBlockedSite(std::string_view host) const;
    [[nodiscard]] bool HasBlockedKeyword(const ParsedUrl& url) const { return policy::HasBlockedKeyword(keywords_, url); }
    // The scheme (lower case) is one of "allowed_app_links".
    [[nodiscard]] bool AllowsAppLink(std::string_view scheme) const { return Contains(appLinks_, scheme); }
    [[nodiscard]] bool safeSearch() const { return Flag(kSafeSearch); }
    [[nodiscard]] bool blockVideoPlayback() const { return Flag(kBlockVideo); }
    [[nodiscard]] bool youtubeShorts() const { return Flag(kYouTubeShorts); }
    [[nodiscard]] bool facebookReels() const { return Flag(kFacebookReels); }
    [[nodiscard]] bool instagramReels() const { return Flag(kInstagramReels); }
    [[nodiscard]] bool tiktokBlock() const { return Flag(kTikTokBlock); }
    [[nodiscard]] bool allowedSitesOnly() const { return Flag(kAllowedSitesOnly); }
    // Names the content: equal images have equal checksums.
    [[nodiscard]] std::uint64_t checksum() const { return checksum_; }
    [[nodiscard]] std::size_t blockedCount() const { return blocked_.count; }

private:
    // The switches as they are stored, one bit each.
    static constexpr std::uint32_t kSafeSearch = 1;
    static constexpr std::uint32_t kBlockVideo = 2;
    static constexpr std::uint32_t kYouTubeShorts = 4;
    static constexpr std::uint32_t kFacebookReels = 8;
    static constexpr std::uint32_t kInstagramReels = 16;
    static constexpr std::uint32_t kTikTokBlock = 32;
    static constexpr std::uint32_t kKeywordsActive = 64;
    static constexpr std::uint32_t kAllowedSitesOnly = 128;
    static constexpr std::uint32_t kKnownFlags = 255;

    PolicyImage() = default;
    [[nodiscard]] bool Flag(std::uint32_t flag) const { return (flags_ & flag) != 0; }

    FlatStringSet blocked_;
    FlatStringSet allowed_;
    FlatStringSet appLinks_;
    KeywordRules keywords_;
    std::uint32_t flags_ = 0;
    std::uint64_t checksum_ = 0;
};

}  // namespace policy
