#pragma once

#include <string_view>

// Host names of the outside services the content policy knows by name. Each is written
// here once; everything else refers to these.
namespace policy {

inline constexpr std::string_view kYouTubeDomain = "youtube.com";
inline constexpr std::string_view kYouTubeNoCookieDomain = "youtube-nocookie.com";
inline constexpr std::string_view kYouTubeClientApiHost = "youtubei.googleapis.com";
inline constexpr std::string_view kYouTubeDataApiHost = "youtube.googleapis.com";
inline constexpr std::string_view kFacebookDomain = "facebook.com";
inline constexpr std::string_view kInstagramDomain = "instagram.com";
inline constexpr std::string_view kTikTokDomain = "tiktok.com";
inline constexpr std::string_view kTikTokVideoDomain = "tiktokv.com";
inline constexpr std::string_view kGoogleDomain = "google.com";
inline constexpr std::string_view kBingDomain = "bing.com";
inline constexpr std::string_view kDuckDuckGoDomain = "duckduckgo.com";
inline constexpr std::string_view kYahooSearchHost = "search.yahoo.com";

}  // namespace policy
