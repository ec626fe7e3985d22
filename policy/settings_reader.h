#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>
#include <vector>

// Reading the policy's keys from a settings document. A key of the wrong type (a
// hand-edited file) counts as missing.
namespace policy {

inline constexpr const char* kSafeSearchKey = "safe_search";
inline constexpr const char* kBlockedSitesKey = "blocked_sites";
inline constexpr const char* kAllowedSitesKey = "allowed_sites";
inline constexpr const char* kBlockedKeywordsKey = "blocked_keywords";
inline constexpr const char* kAllowedAppLinksKey = "allowed_app_links";
inline constexpr const char* kBlockedReelsKey = "blocked_reels";
inline constexpr const char* kYouTubeShortsKey = "youtube_shorts";
inline constexpr const char* kFacebookReelsKey = "facebook_reels";
inline constexpr const char* kInstagramReelsKey = "instagram_reels";
inline constexpr const char* kTikTokBlockKey = "tiktok_block";
inline constexpr const char* kBlockVideoPlaybackKey = "block_video_playback";

// Missing safe search counts as on.
inline constexpr bool kSafeSearchDefault = true;

[[nodiscard]] bool ReadBool(const nlohmann::json& settings, const char* key, bool missing);

// A switch inside "blocked_reels"; off when missing.
[[nodiscard]] bool ReadReelsSwitch(const nlohmann::json& settings, const char* key);

// The string elements of a list, in order; other elements are skipped. The views point
// into the document.
[[nodiscard]] std::vector<std::string_view> ReadStrings(const nlohmann::json& settings, const char* key);

}  // namespace policy
