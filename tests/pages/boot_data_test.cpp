#include "pages/boot_data.h"

#include <gtest/gtest.h>

#include "app/encoding.h"
#include "app/files.h"
#include "tests/support/temp_dir.h"

namespace pages {
namespace {

using nlohmann::json;
using testing_support::TempDir;
using testing_support::WriteText;

struct PageBootCase {
    const char* name;
    json settings;
    json expected;
};

class PageBootTest : public ::testing::TestWithParam<PageBootCase> {};

TEST_P(PageBootTest, HasLanguageDirectionThemeAndVersion) { EXPECT_EQ(PageBoot(GetParam().settings), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PageBootTest,
    ::testing::Values(
        PageBootCase{"Arabic",
                     {{"ui_language", "ar"}, {"theme", {{"bg", "#000000"}}}},
                     {{"lang", "ar"}, {"dir", "rtl"}, {"theme", {{"bg", "#000000"}}}, {"version", "4.0.4"}}},
        PageBootCase{"English",
                     {{"ui_language", "en"}},
                     {{"lang", "en"}, {"dir", "ltr"}, {"theme", json::object()}, {"version", "4.0.4"}}},
        PageBootCase{"UnsupportedIsArabic",
                     {{"ui_language", "de"}, {"theme", "dark"}},
                     {{"lang", "ar"}, {"dir", "rtl"}, {"theme", json::object()}, {"version", "4.0.4"}}}),
    [](const auto& info) { return info.param.name; });

TEST(AdminBootTest, AddsTheToolFlags) {
    json boot = AdminBoot({{"ui_language", "fr"}}, [](const char* tool) { return std::string(tool) == "yt-dlp"; });
    EXPECT_EQ(boot, json::parse(R"({"lang":"fr","dir":"ltr","theme":{},"version":"4.0.4",)"
                                R"("hasYtDlp":true,"hasFfmpeg":false})"));
}

class ImageDataUrlTest : public ::testing::Test {
protected:
    std::string File(const std::string& name, const std::string& bytes) {
        WriteText(dir_ / name, bytes);
        return dir_ / name;
    }
    TempDir dir_;
};

TEST_F(ImageDataUrlTest, ReferencesThatAreNotFilesStayAsTheyAre) {
    for (const char* ref : {"", "data:image/png;base64,AAAA", "http://cdn/a.jpg", "https://cdn/a.png"})
        EXPECT_EQ(ImageDataUrl(ref), ref);
}

TEST_F(ImageDataUrlTest, TypeComesFromTheExtension) {
    struct Case {
        const char* file;
        const char* type;
    };
    for (const Case& c : {Case{"a.PNG", "png"}, Case{"a.gif", "gif"}, Case{"a.webp", "webp"}, Case{"a.jpg", "jpeg"},
                          Case{"a.bmp", "jpeg"}, Case{"noextension", "jpeg"}}) {
        EXPECT_EQ(ImageDataUrl(File(c.file, "\x89PNG")),
                  std::string("data:image/") + c.type + ";base64," + app::Base64Encode("\x89PNG"))
            << c.file;
    }
}

TEST_F(ImageDataUrlTest, MissingOversizedAndNonFilesGiveNothing) {
    EXPECT_EQ(ImageDataUrl(dir_ / "missing.png"), "");
    EXPECT_EQ(ImageDataUrl(dir_.path()), "");
    EXPECT_EQ(ImageDataUrl("Http-not-a-url.png"), "");
    EXPECT_EQ(ImageDataUrl(File("big.png", std::string(10 * 1000 * 1000, 'x'))), "");
    EXPECT_EQ(ImageDataUrl(File("over.png", std::string(kMaxImageBytes + 1, 'x'))), "");
    EXPECT_NE(ImageDataUrl(File("limit.png", std::string(kMaxImageBytes, 'x'))), "");
}

class HomeBootTest : public ::testing::Test {
protected:
    json Build() { return BuildHomeBoot(settings_, cloud_, location_); }

    TempDir dir_;
    json settings_ = json::object();
    cloud::State cloud_;
    Location location_;
};

TEST_F(HomeBootTest, EmptySettingsAndCloudGiveTheDefaults) {
    EXPECT_EQ(Build(), json::parse(R"({
        "lang":"ar","dir":"rtl","theme":{},"version":"4.0.4","sites":[],"ads":{},"bg":"",
        "robot":{"show":true,"messages":[]},"support":{},"strip":{},
        "status":{"safe":true,"downloads":true,"yt":"720p","fb":"720p","tk":"720p","speed":0,"offline":false},
        "hl":"ar","gl":"eg","tz":"","safeSearch":true})"));
}

TEST_F(HomeBootTest, QuickSitesKeepOnlyObjectsWithTheirImagesResolved) {
    WriteText(dir_ / "tile.PNG", "png bytes");
    WriteText(dir_ / "huge.jpg", std::string(10 * 1000 * 1000, 'j'));
    settings_["quick_sites"] = json::array({"just text",
                                            {{"name", "A"}, {"image", "https://cdn/a.png"}},
                                            {{"name", "B"}, {"image", dir_ / "tile.PNG"}},
                                            {{"name", "C"}, {"image", dir_ / "huge.jpg"}},
                                            {{"name", "D"}},
                                            {{"name", "E"}, {"image", 12}}});
    json sites = Build()["sites"];
    ASSERT_EQ(sites.size(), 5u);
    EXPECT_EQ(sites[0], json::parse(R"({"name":"A","image":"https://cdn/a.png"})"));
    EXPECT_EQ(sites[1]["image"], "data:image/png;base64," + app::Base64Encode("png bytes"));
    EXPECT_EQ(sites[2]["image"], "");
    EXPECT_EQ(sites[3], json::parse(R"({"name":"D","image":""})"));
    EXPECT_EQ(sites[4]["image"], "");
}

TEST_F(HomeBootTest, CloudMessagesWinOverTheLocalOneAndEmptyOnesAreDropped) {
    settings_["robot_message"] = "local";
    cloud_.robotMessages = json::array({"", "Hi", 5});
    EXPECT_EQ(Build()["robot"]["messages"], json::array({"Hi"}));
    cloud_.robotMessages = json::array({""});
    EXPECT_EQ(Build()["robot"]["messages"], json::array({"local"}));
    settings_["robot_message"] = "";
    settings_["show_robot"] = false;
    EXPECT_EQ(Build()["robot"], json::parse(R"({"show":false,"messages":[]})"));
}

TEST_F(HomeBootTest, CloudBackgroundWinsOverTheLocalPicture) {
    settings_["home_bg_image"] = "https://local/bg.jpg";
    EXPECT_EQ(Build()["bg"], "https://local/bg.jpg");
    cloud_.homeBackground = "https://panel/bg.jpg";
    EXPECT_EQ(Build()["bg"], "https://panel/bg.jpg");
}

TEST_F(HomeBootTest, CloudContentLocationAndBadgesAreCarried) {
    settings_ = {{"ui_language", "tr"},
                 {"safe_search", false},
                 {"downloads_enabled", false},
                 {"video_quality", {{"youtube", "1080p"}, {"facebook", 480}}},
                 {"speed_limit_enabled", true},
                 {"support_links", {{"whatsapp", "https://wa.me/1"}}}};
    cloud_.ads = {{"banner", "x"}};
    cloud_.strip = json::array();
    cloud_.offline = true;
    location_ = {"tr", "Europe/Istanbul"};
    json boot = Build();
    EXPECT_EQ(boot["status"], json::parse(R"({"safe":false,"downloads":false,"yt":"1080p","fb":"720p","tk":"720p",)"
                                          R"("speed":512,"offline":true})"));
    EXPECT_EQ(boot["ads"], json::parse(R"({"banner":"x"})"));
    EXPECT_EQ(boot["strip"], json::object());
    EXPECT_EQ(boot["support"], json::parse(R"({"whatsapp":"https://wa.me/1"})"));
    EXPECT_EQ(boot["hl"], "tr");
    EXPECT_EQ(boot["gl"], "tr");
    EXPECT_EQ(boot["tz"], "Europe/Istanbul");
    EXPECT_EQ(boot["safeSearch"], false);
}

TEST_F(HomeBootTest, SpeedIsZeroWhenLimitingIsOffWhateverTheRate) {
    settings_ = {{"speed_limit_enabled", false}, {"speed_limit_kbps", 2048}};
    EXPECT_EQ(Build()["status"]["speed"], 0);
    settings_["speed_limit_enabled"] = true;
    EXPECT_EQ(Build()["status"]["speed"], 2048);
}

TEST(InsertBootStatementTest, WritesCompactSortedEscapedJsonInEveryMarker) {
    json boot = {{"z", 1}, {"a", "</script><script>alert(1)</script>"}, {"ar", "واتساب"}, {"icon", "📘"}};
    std::string page = InsertBootStatement("<script>/*__BOOT__*/</script><script>/*__BOOT__*/</script>", boot);
    const std::string statement =
        R"(window.__BOOT__={"a":"\u003c/script>\u003cscript>alert(1)\u003c/script>",)"
        R"("ar":"\u0648\u0627\u062a\u0633\u0627\u0628","icon":"\ud83d\udcd8","z":1};)";
    EXPECT_EQ(page, "<script>" + statement + "</script><script>" + statement + "</script>");
    EXPECT_EQ(InsertBootStatement("<p>no marker</p>", boot), "<p>no marker</p>");
}

TEST(InsertBootStatementTest, BytesThatAreNotUtf8DoNotStopThePage) {
    std::string page = InsertBootStatement("/*__BOOT__*/", {{"m", "bad \xff byte"}});
    EXPECT_EQ(page, R"(window.__BOOT__={"m":"bad \ufffd byte"};)");
}

}  // namespace
}  // namespace pages
