#include "app/out_of_order.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace app {
namespace {

using testing_support::TempDir;
using testing_support::WriteText;

struct NoticeCase {
    const char* name;
    // The settings file's text; nullptr: there is no file.
    const char* settings;
    const char* heading;
    bool rightToLeft;
};

class OutOfOrderNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(OutOfOrderNoticeTest, SpeaksTheMachinesLanguage) {
    const NoticeCase& c = GetParam();
    TempDir dir;
    if (c.settings) WriteText(dir / "settings.json", c.settings);
    const OutOfOrderNotice notice = OutOfOrderNoticeFor(dir / "settings.json");
    EXPECT_EQ(notice.text.substr(0, notice.text.find('\n')), c.heading);
    EXPECT_EQ(notice.rightToLeft, c.rightToLeft);
    EXPECT_NE(notice.text.find('\n'), std::string::npos) << "a heading and a line under it";
    if (c.settings) {
        EXPECT_EQ(testing_support::ReadText(dir / "settings.json"), c.settings) << "only read";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OutOfOrderNoticeTest,
    ::testing::Values(
        NoticeCase{"Russian", R"({"ui_language": "ru"})", "Временно не работает", false},
        NoticeCase{"ArabicRightToLeft", R"({"ui_language": "ar"})", "خارج الخدمة مؤقتًا", true},
        NoticeCase{"TurkishAmongOtherKeys", R"({"kiosk_mode": true, "ui_language": "tr"})",
                   "Geçici olarak hizmet dışı", false},
        NoticeCase{"NoLanguageIsTheBrowsersDefault", R"({"kiosk_mode": true})", "خارج الخدمة مؤقتًا", true},
        NoticeCase{"AnUnknownCodeIsTheBrowsersDefault", R"({"ui_language": "xx"})", "خارج الخدمة مؤقتًا", true},
        NoticeCase{"AFileThatIsNotJsonIsEnglish", "{\"ui_language\": \"ru\"", "Temporarily out of order", false},
        NoticeCase{"JsonThatIsNotAnObjectIsEnglish", R"(["ui_language", "ru"])", "Temporarily out of order", false},
        NoticeCase{"NoFileIsEnglish", nullptr, "Temporarily out of order", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app
