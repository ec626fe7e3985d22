#pragma once

#include <cstdint>

// The settings document's keys, each with the value a reader takes when the key is absent
// or of the wrong type. The defaults document holds the same values; a test keeps them so.
namespace settings {

struct BoolKey {
    const char* name;
    bool fallback;
};
struct IntKey {
    const char* name;
    int32_t fallback;
};
struct StringKey {
    const char* name;
    const char* fallback;
};
// An array of strings; missing means empty.
struct ListKey {
    const char* name;
};
// An object holding keys of its own; missing means empty.
struct ObjectKey {
    const char* name;
};

inline constexpr BoolKey kKioskMode{"kiosk_mode", false};
inline constexpr BoolKey kSafeSearch{"safe_search", true};
inline constexpr BoolKey kBlockPopups{"block_popups", true};
inline constexpr ListKey kBlockedSites{"blocked_sites"};
inline constexpr ListKey kAllowedSites{"allowed_sites"};
// On: only the allowed sites and the internal pages open.
inline constexpr BoolKey kAllowedSitesOnly{"allowed_sites_only", false};
inline constexpr ListKey kBlockedKeywords{"blocked_keywords"};
inline constexpr ListKey kAllowedAppLinks{"allowed_app_links"};
inline constexpr ObjectKey kBlockedReels{"blocked_reels"};
inline constexpr BoolKey kBlockVideoPlayback{"block_video_playback", false};
inline constexpr IntKey kMaxVolume{"max_volume", 100};
inline constexpr ObjectKey kVideoQuality{"video_quality"};
inline constexpr BoolKey kYtSkipButton{"yt_skip_button", false};
inline constexpr BoolKey kDownloadsEnabled{"downloads_enabled", true};
inline constexpr BoolKey kVideoDownloadEnabled{"video_download_enabled", true};
inline constexpr BoolKey kShowDownloadButton{"show_download_button", true};
inline constexpr StringKey kDownloadPath{"download_path", ""};
inline constexpr StringKey kDownloadVideoQuality{"download_video_quality", "720p"};
inline constexpr ObjectKey kTheme{"theme"};
inline constexpr StringKey kHomeBgImage{"home_bg_image", ""};
inline constexpr StringKey kUiLanguage{"ui_language", "ar"};
inline constexpr StringKey kRobotMessage{"robot_message", ""};
inline constexpr BoolKey kShowRobot{"show_robot", true};
inline constexpr BoolKey kClearDataOnExit{"clear_data_on_exit", false};
inline constexpr BoolKey kForgetAccounts{"forget_accounts", true};
inline constexpr IntKey kIdleResetMinutes{"idle_reset_minutes", 0};
inline constexpr BoolKey kSpeedLimitEnabled{"speed_limit_enabled", false};
inline constexpr IntKey kSpeedLimitKbps{"speed_limit_kbps", 512};
inline constexpr StringKey kPanelApiUrl{"panel_api_url", ""};
inline constexpr IntKey kPanelSyncInterval{"panel_sync_interval", 300};
inline constexpr IntKey kOfflineGraceHours{"offline_grace_hours", 168};
inline constexpr StringKey kMachineId{"machine_id", ""};
inline constexpr StringKey kHomeUrl{"home_url", ""};
inline constexpr BoolKey kDefaultBrowserDismissed{"default_browser_dismissed", false};
inline constexpr StringKey kSkipUpdateVersion{"skip_update_version", ""};

// Inside kBlockedReels.
inline constexpr BoolKey kYouTubeShorts{"youtube_shorts", false};
inline constexpr BoolKey kFacebookReels{"facebook_reels", false};
inline constexpr BoolKey kInstagramReels{"instagram_reels", false};
inline constexpr BoolKey kTikTokBlock{"tiktok_block", false};

// Inside kVideoQuality.
inline constexpr StringKey kQualityYouTube{"youtube", "720p"};
inline constexpr StringKey kQualityFacebook{"facebook", "720p"};
inline constexpr StringKey kQualityTikTok{"tiktok", "720p"};
inline constexpr StringKey kQualityDefault{"default", "720p"};

}  // namespace settings
