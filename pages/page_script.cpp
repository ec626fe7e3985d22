#include "pages/page_script.h"

#include <nlohmann/json.hpp>

#include "app/crypto.h"
#include "app/text.h"
#include "pages/language.h"
#include "pages/resources.h"
#include "pages/script_json.h"
#include "settings/read.h"

namespace pages {
namespace {

using nlohmann::json;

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

// Read once per process and kept: every new document of every tab asks for it.
const std::string& InjectScript() {
    static const std::string script = LoadResource("INJECT_JS");
    return script;
}

// What the host's updates carry and a page cannot know: the function under the token is
// in plain sight on every page's window, and without this any page could lift its own
// volume ceiling or playback ban by calling it. Made once per process; never in a page.
const std::string& UpdateSecret() {
    static const std::string secret = app::RandomHex(16);
    return secret;
}

}  // namespace

json PageScriptObject(const json& settings) {
    const json& quality = settings::Section(settings, settings::kVideoQuality);
    const json& reels = settings::Section(settings, settings::kBlockedReels);
    json q = json::object();
    for (settings::StringKey site : {settings::kQualityYouTube, settings::kQualityFacebook, settings::kQualityTikTok,
                                     settings::kQualityDefault})
        q[site.name] = app::QualityHeight(settings::Read(quality, site));
    return {{"q", q},
            {"vol", settings::Read(settings, settings::kMaxVolume) / kPercent},
            {"blockVideo", settings::Read(settings, settings::kBlockVideoPlayback)},
            {"skipBtn", settings::Read(settings, settings::kYtSkipButton)},
            {"reels",
             {{"yt", settings::Read(reels, settings::kYouTubeShorts)},
              {"fb", settings::Read(reels, settings::kFacebookReels)},
              {"ig", settings::Read(reels, settings::kInstagramReels)}}},
            {"msgVideoBlocked", LocalizedText(settings, kVideoBlockedMessage)}};
}

std::string PageScriptSettings(const json& settings) { return ScriptJson(PageScriptObject(settings)); }

std::string InjectedScriptText(const json& settings, const std::string& pageScriptToken) {
    return InjectScript() + "(" + PageScriptSettings(settings) + ",\"" + pageScriptToken + "\",\"" + UpdateSecret() +
           "\");";
}

std::string SettingsUpdateScript(const json& settings, const std::string& pageScriptToken) {
    return "(function(){var f=window['" + pageScriptToken + "'];if(f)f(" + PageScriptSettings(settings) + ",\"" +
           UpdateSecret() + "\");})();";
}

}  // namespace pages
