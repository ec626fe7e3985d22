#include "settings/read.h"

#include <gtest/gtest.h>

#include "pages/boot_data.h"
#include "pages/page_script.h"
#include "policy/compiled_policy.h"
#include "settings/defaults.h"

namespace settings {
namespace {

using nlohmann::json;

// Every named key's fallback is the defaults document's value: a reader of a key the
// document lacks takes what a fresh installation would have.
TEST(SettingsKeysTest, FallbacksAreTheDefaultsDocumentsValues) {
    const json defaults = Defaults();
    for (BoolKey key : {kKioskMode, kSafeSearch, kBlockPopups, kAllowedSitesOnly, kBlockVideoPlayback, kYtSkipButton, kDownloadsEnabled,
                        kVideoDownloadEnabled, kShowDownloadButton, kShowRobot, kClearDataOnExit, kForgetAccounts,
                        kSpeedLimitEnabled, kDefaultBrowserDismissed})
        EXPECT_EQ(defaults.at(key.name), key.fallback) << key.name;
    for (IntKey key : {kMaxVolume, kIdleResetMinutes, kSpeedLimitKbps, kPanelSyncInterval, kOfflineGraceHours})
        EXPECT_EQ(defaults.at(key.name), key.fallback) << key.name;
    for (StringKey key : {kDownloadPath, kDownloadVideoQuality, kHomeBgImage, kUiLanguage, kRobotMessage, kPanelApiUrl,
                          kMachineId, kHomeUrl, kSkipUpdateVersion})
        EXPECT_EQ(defaults.at(key.name), key.fallback) << key.name;
    for (ListKey key : {kBlockedSites, kAllowedSites, kBlockedKeywords, kAllowedAppLinks})
        EXPECT_TRUE(defaults.at(key.name).is_array()) << key.name;
    for (ObjectKey key : {kBlockedReels, kVideoQuality, kTheme}) EXPECT_TRUE(defaults.at(key.name).is_object()) << key.name;
    for (BoolKey key : {kYouTubeShorts, kFacebookReels, kInstagramReels, kTikTokBlock})
        EXPECT_EQ(defaults.at(kBlockedReels.name).at(key.name), key.fallback) << key.name;
    for (StringKey key : {kQualityYouTube, kQualityFacebook, kQualityTikTok, kQualityDefault})
        EXPECT_EQ(defaults.at(kVideoQuality.name).at(key.name), key.fallback) << key.name;
}

struct ReadCase {
    const char* name;
    json value;
    bool asBool;        // read with fallback true
    int32_t asInt;      // read with fallback 7
    std::string asString;  // read with fallback "x"
};

class ReadRuleTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRuleTest, OneRuleForEveryType) {
    const json document = {{"k", GetParam().value}};
    EXPECT_EQ(ReadBool(document, "k", true), GetParam().asBool);
    EXPECT_EQ(ReadInt(document, "k", 7), GetParam().asInt);
    EXPECT_EQ(ReadString(document, "k", "x"), GetParam().asString);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRuleTest,
    ::testing::Values(ReadCase{"False", false, false, 0, "x"}, ReadCase{"True", true, true, 1, "x"},
                      ReadCase{"ZeroIsNoSwitch", 0, true, 0, "x"}, ReadCase{"OneIsNoSwitch", 1, true, 1, "x"},
                      ReadCase{"FloatTruncates", 55.7, true, 55, "x"},
                      ReadCase{"HugeSaturates", 5000000000LL, true, 2147483647, "x"},
                      ReadCase{"NegativeHugeSaturates", -5000000000LL, true, -2147483648, "x"},
                      ReadCase{"TextIsNoSwitchNorNumber", "yes", true, 7, "yes"},
                      ReadCase{"NullIsAbsent", nullptr, true, 7, "x"},
                      ReadCase{"ArrayIsAbsent", json::array({1}), true, 7, "x"},
                      ReadCase{"ObjectIsAbsent", json::object(), true, 7, "x"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadRuleTest, ListsKeepTheirStringsAndSectionsAreObjectsOrEmpty) {
    const json document = {{"blocked_sites", {"a.example", 3, nullptr, "b.example"}},
                           {"blocked_reels", "on"},
                           {"video_quality", {{"youtube", "480p"}}}};
    EXPECT_EQ(ReadStrings(document, kBlockedSites), (std::vector<std::string_view>{"a.example", "b.example"}));
    EXPECT_TRUE(ReadStrings(document, kAllowedSites).empty());
    EXPECT_TRUE(Section(document, kBlockedReels).empty());
    EXPECT_EQ(Read(Section(document, kVideoQuality), kQualityYouTube), "480p");
    EXPECT_EQ(Read(Section(document, kVideoQuality), kQualityTikTok), "720p");
    EXPECT_TRUE(Section(json::array(), kTheme).is_object());
}

// A hand-edited number where a switch belongs reads the same in the policy that enforces
// it and in the pages that tell the customer about it.
TEST(ReadRuleTest, DamagedSwitchesReadAlikeInPolicyPagesAndPageScript) {
    const json document = {{"safe_search", 0},
                           {"block_video_playback", 1},
                           {"blocked_reels", {{"youtube_shorts", 1}, {"tiktok_block", "yes"}}}};
    const policy::CompiledPolicy compiled(document);
    EXPECT_TRUE(compiled.safeSearch());
    EXPECT_FALSE(compiled.youtubeShorts());
    EXPECT_FALSE(compiled.tiktokBlock());
    EXPECT_EQ(pages::HomeBoot(document).at("safeSearch"), true);
    const json script = pages::PageScriptObject(document);
    EXPECT_EQ(script.at("blockVideo"), false);
    EXPECT_EQ(script.at("reels").at("yt"), false);
}

TEST(AdminPasswordRuleTest, FourBytesAndNotTheBuiltInOne) {
    EXPECT_FALSE(IsAcceptableNewAdminPassword(""));
    EXPECT_FALSE(IsAcceptableNewAdminPassword("abc"));
    EXPECT_TRUE(IsAcceptableNewAdminPassword("abcd"));
    EXPECT_FALSE(IsAcceptableNewAdminPassword(kDefaultAdminPassword));
    EXPECT_TRUE(IsAcceptableNewAdminPassword(std::string("ab\0d", 4)));
}

}  // namespace
}  // namespace settings
