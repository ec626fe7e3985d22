/*
 * Holds the built-in settings document as one raw JSON literal and parses it on request. The
 * raw-string delimiter lets the text carry quotes, hash signs and non-ASCII names without
 * escaping. Each call to Defaults returns a new, independent json value, so callers may edit their
 * copy freely.
 */
#include "settings/defaults.h"

namespace settings {

// The scalar values equal the fallbacks of the matching constants in keys.h, such as
// speed_limit_kbps 512, max_volume 100 and ui_language "ar". The nested objects list their full
// set of inner keys. Managed files are checked against each value's JSON type here, so a key with
// a number default accepts only numbers, and an object value is completed from the object given
// here.
const char* const kDefaultsJson = R"JSON({
  "kiosk_mode": false,
  "safe_search": true,
  "block_popups": true,
  "blocked_sites": [
    "pornhub.com", "xvideos.com", "xnxx.com", "xhamster.com", "redtube.com", "youporn.com",
    "tube8.com", "spankbang.com", "beeg.com", "youjizz.com", "brazzers.com", "chaturbate.com",
    "onlyfans.com", "stripchat.com", "eporner.com", "motherless.com"
  ],
  "allowed_sites": [],
  "allowed_sites_only": false,
  "blocked_keywords": ["porn", "xxx", "sex", "adult", "nude", "naked", "erotic"],
  "allowed_app_links": [
    "riotclient", "steam", "com.epicgames.launcher", "battlenet", "roblox-player", "roblox",
    "origin", "origin2", "eadesktop", "uplay", "ubisoft", "discord", "minecraft"
  ],
  "blocked_reels": {
    "youtube_shorts": false,
    "facebook_reels": false,
    "instagram_reels": false,
    "tiktok_block": false
  },
  "block_video_playback": false,
  "max_volume": 100,
  "video_quality": {"youtube": "720p", "facebook": "720p", "tiktok": "720p", "default": "720p"},
  "yt_skip_button": false,
  "downloads_enabled": true,
  "video_download_enabled": true,
  "show_download_button": true,
  "download_path": "",
  "download_video_quality": "720p",
  "theme": {
    "id": "tessel_red",
    "bg": "#07080B",
    "surface": "#0F1116",
    "card": "#171A21",
    "accent": "#E11D2E",
    "accent2": "#FF5A5F",
    "text": "#F4F5F7",
    "border": "#262A33",
    "tab_bg": "#0A0B0F",
    "titlebar_bg": "#060709",
    "toolbar_bg": "#111318",
    "tab_active_bg": "#111318"
  },
  "home_bg_image": "",
  "quick_sites": [
    {"name": "يوتيوب", "url": "https://www.youtube.com/", "icon": "▶️", "image": ""},
    {"name": "فيسبوك", "url": "https://www.facebook.com/", "icon": "📘", "image": ""},
    {"name": "واتساب", "url": "https://web.whatsapp.com/", "icon": "💬", "image": ""},
    {"name": "تيك توك", "url": "https://www.tiktok.com/", "icon": "🎵", "image": ""},
    {"name": "انستجرام", "url": "https://www.instagram.com/", "icon": "📷", "image": ""},
    {"name": "ديسكورد", "url": "https://discord.com/", "icon": "🎮", "image": ""}
  ],
  "ui_language": "ar",
  "robot_message": "",
  "show_robot": true,
  "support_links": {"discord": "", "facebook": "", "whatsapp": ""},
  "clear_data_on_exit": false,
  "forget_accounts": true,
  "idle_reset_minutes": 0,
  "speed_limit_enabled": false,
  "speed_limit_kbps": 512,
  "panel_api_url": "",
  "panel_sync_interval": 300,
  "offline_grace_hours": 168,
  "machine_id": "",
  "design_version": 4,
  "home_url": "",
  "default_browser_dismissed": false,
  "skip_update_version": ""
})JSON";

// Parsing runs with exceptions enabled, so a malformed literal would throw out of every call; the
// full parse is paid on each call.
nlohmann::json Defaults() { return nlohmann::json::parse(kDefaultsJson); }

}  // namespace settings
