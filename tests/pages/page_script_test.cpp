#include "pages/page_script.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pages/resources.h"

namespace pages {
namespace {

using nlohmann::json;

struct ObjectCase {
    const char* name;
    json settings;
    json expected;
};

class PageScriptObjectTest : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(PageScriptObjectTest, BuildsEveryMember) {
    EXPECT_EQ(PageScriptObject(GetParam().settings), GetParam().expected);
}

const char* const kArabic = "تشغيل الفيديو معطّل من قِبل الإدارة";

INSTANTIATE_TEST_SUITE_P(
    Cases, PageScriptObjectTest,
    ::testing::Values(
        ObjectCase{"EmptySettings", json::object(),
                   {{"q", {{"default", 720}, {"facebook", 720}, {"tiktok", 720}, {"youtube", 720}}},
                    {"vol", 1.0},
                    {"blockVideo", false},
                    {"skipBtn", false},
                    {"reels", {{"fb", false}, {"ig", false}, {"yt", false}}},
                    {"msgVideoBlocked", kArabic}}},
        ObjectCase{"EverythingSet",
                   {{"video_quality", {{"youtube", "1080p"}, {"facebook", "best"}, {"tiktok", "360p"}}},
                    {"max_volume", 55},
                    {"block_video_playback", true},
                    {"yt_skip_button", true},
                    {"blocked_reels", {{"youtube_shorts", true}, {"instagram_reels", true}, {"tiktok_block", true}}},
                    {"ui_language", "en"}},
                   {{"q", {{"default", 720}, {"facebook", 720}, {"tiktok", 360}, {"youtube", 1080}}},
                    {"vol", 0.55},
                    {"blockVideo", true},
                    {"skipBtn", true},
                    {"reels", {{"fb", false}, {"ig", true}, {"yt", true}}},
                    {"msgVideoBlocked", "Video playback is disabled by the administrator"}}}),
    [](const auto& info) { return info.param.name; });

TEST(PageScriptSettingsTest, VolumeIsAFraction) {
    EXPECT_NE(PageScriptSettings({{"max_volume", 55}}).find("\"vol\":0.55"), std::string::npos);
    EXPECT_NE(PageScriptSettings({{"max_volume", 100}}).find("\"vol\":1.0"), std::string::npos);
    EXPECT_NE(PageScriptSettings({{"max_volume", 0}}).find("\"vol\":0.0"), std::string::npos);
}

TEST(PageScriptSettingsTest, MessageFollowsTheLanguage) {
    struct Case {
        const char* code;
        const char* message;
    };
    for (const Case& c : {Case{"en", "Video playback is disabled by the administrator"},
                          Case{"ru", "Воспроизведение видео отключено администратором"},
                          Case{"es", "El administrador ha desactivado la reproducción de vídeo"},
                          Case{"fr", "La lecture vidéo est désactivée par l'administrateur"},
                          Case{"kk", "Бейне ойнатуды әкімші өшірген"},
                          Case{"uz", "Video ijrosi administrator tomonidan o'chirilgan"},
                          Case{"tr", "Video oynatma yönetici tarafından kapatıldı"}, Case{"ar", kArabic},
                          Case{"de", kArabic}})
        EXPECT_EQ(PageScriptObject({{"ui_language", c.code}})["msgVideoBlocked"], c.message) << c.code;
}

TEST(PageScriptSettingsTest, TextHasNoRawNonAsciiByteAndNoAngleBracket) {
    for (const char* code : {"ar", "ru", "kk", "tr", "fr"}) {
        std::string text = PageScriptSettings({{"ui_language", code}});
        for (unsigned char c : text) EXPECT_LT(c, 0x80) << code;
        EXPECT_EQ(text.find('<'), std::string::npos);
        EXPECT_EQ(json::parse(text)["msgVideoBlocked"], PageScriptObject({{"ui_language", code}})["msgVideoBlocked"]);
    }
}

// The first call and every update carry the same secret, 32 hex digits that never change
// within a process.
TEST(InjectedScriptTextTest, TheFirstCallAndTheUpdatesCarryTheSameSecret) {
    const json settings = {{"ui_language", "en"}, {"max_volume", 20}};
    const std::string prefix = LoadResource("INJECT_JS") + "(" + PageScriptSettings(settings) + ",\"__ss0a1b\",\"";
    const std::string injected = InjectedScriptText(settings, "__ss0a1b");
    ASSERT_EQ(injected.rfind(prefix, 0), 0u);
    const std::string secret = injected.substr(prefix.size(), injected.size() - prefix.size() - 3);
    EXPECT_EQ(injected.substr(prefix.size() + secret.size()), "\");");
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(LoadResource("INJECT_JS").empty());

    EXPECT_EQ(SettingsUpdateScript(settings, "__ssff"),
              "(function(){var f=window['__ssff'];if(f)f(" + PageScriptSettings(settings) + ",\"" + secret + "\");})();");
    EXPECT_EQ(InjectedScriptText(settings, "__ss0a1b"), injected);
}

}  // namespace
}  // namespace pages
