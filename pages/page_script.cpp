#include "pages/page_script.h"

#include <nlohmann/json.hpp>

#include "app/text.h"
#include "pages/language.h"
#include "pages/resources.h"
#include "pages/script_json.h"
#include "settings/read.h"

namespace pages {
namespace {

using nlohmann::json;

constexpr const char* kDefaultQuality = "720p";
constexpr int kDefaultMaxVolume = 100;
constexpr double kPercent = 100.0;

constexpr LocalizedRow kVideoBlockedMessage = {
    "تشغيل الفيديو معطّل من قِبل الإدارة",
    "Video playback is disabled by the administrator",
    "Воспроизведение видео отключено администратором",
    "El administrador ha desactivado la reproducción de vídeo",
    "La lecture vidéo est désactivée par l'administrateur",
    "Бейне ойнатуды әкімші өшірген",
    "Video ijrosi administrator tomonidan o'chirilgan",
    "Video oynatma yönetici tarafından kapatıldı",
};

json ObjectOr(const json& document, const char* key) {
    auto it = document.find(key);
    return it != document.end() && it->is_object() ? *it : json::object();
}

// Read once per process and kept: every new document of every tab asks for it.
const std::string& InjectScript() {
    static const std::string script = LoadResource("INJECT_JS");
    return script;
}

}  // namespace

json PageScriptObject(const json& settings) {
    const json quality = ObjectOr(settings, "video_quality");
    const json reels = ObjectOr(settings, "blocked_reels");
    json q = json::object();
    for (const char* site : {"youtube", "facebook", "tiktok", "default"})
        q[site] = app::QualityHeight(settings::ReadString(quality, site, kDefaultQuality));
    return {{"q", q},
            {"vol", settings::ReadInt(settings, "max_volume", kDefaultMaxVolume) / kPercent},
            {"blockVideo", settings::ReadBool(settings, "block_video_playback", false)},
            {"skipBtn", settings::ReadBool(settings, "yt_skip_button", false)},
            {"reels",
             {{"yt", settings::ReadBool(reels, "youtube_shorts", false)},
              {"fb", settings::ReadBool(reels, "facebook_reels", false)},
              {"ig", settings::ReadBool(reels, "instagram_reels", false)}}},
            {"msgVideoBlocked", LocalizedText(settings, kVideoBlockedMessage)}};
}

std::string PageScriptSettings(const json& settings) { return ScriptJson(PageScriptObject(settings)); }

std::string InjectedScriptText(const json& settings, const std::string& pageScriptToken) {
    return InjectScript() + "(" + PageScriptSettings(settings) + ",\"" + pageScriptToken + "\");";
}

std::string SettingsUpdateScript(const json& settings, const std::string& pageScriptToken) {
    return "(function(){var f=window['" + pageScriptToken + "'];if(f)f(" + PageScriptSettings(settings) + ");})();";
}

}  // namespace pages
