/*
 * Tests the pure decision helpers behind the chrome page protocol one by one, with no window or
 * engine. DecideAccelerator maps a key, its modifiers and a KeyContext to a KeyAction.
 * ConfigMessage builds the config JSON from the settings and ConfigInputs. IntField, StringField
 * and BoolField read command fields with defaults. PlanForwardedLine turns a command line
 * forwarded from a second start into ordered steps, and NewWindowTabIndex, IndexAfterClose and
 * CycleIndex pick positions in the tab strip. Most tests are tables instantiated with gtest value
 * parameters, each named by its case's name field.
 */
#include "browser/chrome_protocol.h"

#include <gtest/gtest.h>

#include "browser/tab_collection.h"

namespace browser {
namespace {

// The three KeyModifiers flags appear in the order the constant names imply: ctrl, shift, alt.
constexpr engine::KeyModifiers kNone{};
constexpr engine::KeyModifiers kCtrl{true, false, false};
constexpr engine::KeyModifiers kCtrlShift{true, true, false};
constexpr engine::KeyModifiers kAlt{false, false, true};
constexpr engine::KeyModifiers kShift{false, true, false};

// Each helper differs from WithTab only in certain positions: DownloadsOff clears the first, Kiosk
// sets the second, TabWithoutView clears the fourth, and NoTabs clears the last three.
KeyContext WithTab() { return KeyContext{true, false, true, true, true}; }
KeyContext NoTabs() { return KeyContext{true, false, false, false, false}; }
KeyContext TabWithoutView() { return KeyContext{true, false, true, false, true}; }
KeyContext DownloadsOff() { return KeyContext{false, false, true, true, true}; }
KeyContext Kiosk() { return KeyContext{true, true, true, true, true}; }

struct KeyCase {
    const char* name;
    unsigned key;
    engine::KeyModifiers mods;
    KeyContext context;
    KeyAction action;
};

class AcceleratorTest : public ::testing::TestWithParam<KeyCase> {};

// DecideAccelerator reads the rules in order and the first matching one wins, so the order of
// rules is part of what the table below checks.
TEST_P(AcceleratorTest, FirstMatchingRowDecides) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(DecideAccelerator(c.key, c.mods, c.context), c.action);
}

constexpr auto Letter = engine::KeyOfLetter;
// Several cases pin that order. Ctrl+Shift+J and Ctrl+Shift+N are swallowed before the downloads
// and new-tab rules can see them, while Ctrl+Tab and Ctrl+Shift+A still work in kiosk. Ctrl+W with
// no tab is swallowed rather than passed on. Back, forward and reload need a view, Alt+Home only
// needs a tab, and plain Escape in kiosk is left to the page so that it can leave full screen.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceleratorTest,
    ::testing::Values(
        KeyCase{"F12NeverOpensDeveloperTools", engine::kVkF12, kNone, WithTab(), KeyAction::Swallow},
        KeyCase{"F12WithModifiersToo", engine::kVkF12, kCtrlShift, WithTab(), KeyAction::Swallow},
        KeyCase{"CtrlUViewSourceSwallowed", Letter('U'), kCtrl, WithTab(), KeyAction::Swallow},
        KeyCase{"CtrlOOpenFileSwallowed", Letter('O'), kCtrl, WithTab(), KeyAction::Swallow},
        KeyCase{"CtrlShiftUIsNotRowTwo", Letter('U'), kCtrlShift, WithTab(), KeyAction::NotHandled},
        KeyCase{"CtrlSLeftToTheEngineWithDownloads", Letter('S'), kCtrl, WithTab(), KeyAction::NotHandled},
        KeyCase{"CtrlSSwallowedWithoutDownloads", Letter('S'), kCtrl, DownloadsOff(), KeyAction::Swallow},
        KeyCase{"CtrlShiftIInspectorSwallowed", Letter('I'), kCtrlShift, WithTab(), KeyAction::Swallow},
        KeyCase{"CtrlShiftJSwallowedBeforeDownloads", Letter('J'), kCtrlShift, WithTab(), KeyAction::Swallow},
        KeyCase{"CtrlShiftDeleteSwallowed", engine::kVkDelete, kCtrlShift, WithTab(), KeyAction::Swallow},
        KeyCase{"CtrlShiftNSwallowedBeforeNewTab", Letter('N'), kCtrlShift, WithTab(), KeyAction::Swallow},
        KeyCase{"AltF4SwallowedInKiosk", engine::kVkF4, kAlt, Kiosk(), KeyAction::Swallow},
        KeyCase{"AltF4LeftAloneOutsideKiosk", engine::kVkF4, kAlt, WithTab(), KeyAction::NotHandled},
        KeyCase{"AltTabSwallowedInKiosk", engine::kVkTab, kAlt, Kiosk(), KeyAction::Swallow},
        KeyCase{"AltTabLeftAloneOutsideKiosk", engine::kVkTab, kAlt, WithTab(), KeyAction::NotHandled},
        KeyCase{"AltEscapeSwallowedInKiosk", engine::kVkEscape, kAlt, Kiosk(), KeyAction::Swallow},
        KeyCase{"CtrlEscapeSwallowedInKiosk", engine::kVkEscape, kCtrl, Kiosk(), KeyAction::Swallow},
        KeyCase{"PlainEscapeLeavesAFullScreenPageInKiosk", engine::kVkEscape, kNone, Kiosk(), KeyAction::NotHandled},
        KeyCase{"LeftWindowsSwallowedInKiosk", engine::kVkLeftWin, kNone, Kiosk(), KeyAction::Swallow},
        KeyCase{"RightWindowsSwallowedInKiosk", engine::kVkRightWin, kShift, Kiosk(), KeyAction::Swallow},
        KeyCase{"MenuKeySwallowedInKiosk", engine::kVkApps, kNone, Kiosk(), KeyAction::Swallow},
        KeyCase{"MenuKeyLeftToThePageOutsideKiosk", engine::kVkApps, kNone, WithTab(), KeyAction::NotHandled},
        KeyCase{"CtrlTabStillCyclesTabsInKiosk", engine::kVkTab, kCtrl, Kiosk(), KeyAction::NextTab},
        KeyCase{"CtrlShiftAStillOpensAdminInKiosk", Letter('A'), kCtrlShift, Kiosk(), KeyAction::OpenAdmin},
        KeyCase{"CtrlShiftAOpensAdmin", Letter('A'), kCtrlShift, WithTab(), KeyAction::OpenAdmin},
        KeyCase{"CtrlTOpensATab", Letter('T'), kCtrl, NoTabs(), KeyAction::NewTab},
        KeyCase{"CtrlNOpensATab", Letter('N'), kCtrl, WithTab(), KeyAction::NewTab},
        KeyCase{"CtrlWClosesTheTab", Letter('W'), kCtrl, WithTab(), KeyAction::CloseTab},
        KeyCase{"CtrlF4ClosesTheTab", engine::kVkF4, kCtrl, WithTab(), KeyAction::CloseTab},
        KeyCase{"CtrlWWithoutATabIsStillHandled", Letter('W'), kCtrl, NoTabs(), KeyAction::Swallow},
        KeyCase{"CtrlTabNext", engine::kVkTab, kCtrl, WithTab(), KeyAction::NextTab},
        KeyCase{"CtrlShiftTabPrevious", engine::kVkTab, kCtrlShift, WithTab(), KeyAction::PreviousTab},
        KeyCase{"CtrlTabWithNoTabsIsNotHandled", engine::kVkTab, kCtrl, NoTabs(), KeyAction::NotHandled},
        KeyCase{"CtrlLFocusesTheAddress", Letter('L'), kCtrl, WithTab(), KeyAction::FocusUrl},
        KeyCase{"F6FocusesTheAddress", engine::kVkF6, kShift, WithTab(), KeyAction::FocusUrl},
        KeyCase{"AltDFocusesTheAddress", Letter('D'), kAlt, WithTab(), KeyAction::FocusUrl},
        KeyCase{"PlainDIsTyping", Letter('D'), kNone, WithTab(), KeyAction::NotHandled},
        KeyCase{"CtrlJTogglesDownloads", Letter('J'), kCtrl, WithTab(), KeyAction::ToggleDownloads},
        KeyCase{"F5Reloads", engine::kVkF5, kNone, WithTab(), KeyAction::Reload},
        KeyCase{"CtrlRReloads", Letter('R'), kCtrl, WithTab(), KeyAction::Reload},
        KeyCase{"F5WithoutAViewIsNotHandled", engine::kVkF5, kNone, TabWithoutView(), KeyAction::NotHandled},
        KeyCase{"AltLeftGoesBack", engine::kVkLeft, kAlt, WithTab(), KeyAction::Back},
        KeyCase{"AltRightGoesForward", engine::kVkRight, kAlt, WithTab(), KeyAction::Forward},
        KeyCase{"AltLeftWithoutAViewIsNotHandled", engine::kVkLeft, kAlt, TabWithoutView(), KeyAction::NotHandled},
        KeyCase{"AltHomeGoesToTheStartPage", engine::kVkHome, kAlt, TabWithoutView(), KeyAction::Home},
        KeyCase{"PlainLeftIsTheEngines", engine::kVkLeft, kNone, WithTab(), KeyAction::NotHandled},
        KeyCase{"AltHomeWithoutATabIsNotHandled", engine::kVkHome, kAlt, NoTabs(), KeyAction::NotHandled}),
    [](const auto& info) { return info.param.name; });

TEST(ConfigMessageTest, DefaultsGiveTheFullMessage) {
    ConfigInputs in;
    in.lang = "ar";
    in.maximized = true;
    nlohmann::json expected = {{"type", "config"},  {"lang", "ar"},       {"dir", "rtl"},
                               {"theme", nlohmann::json::object()},       {"kiosk", false},
                               {"maximized", true}, {"showDl", true},     {"dlQuality", "720p"},
                               {"defaultBanner", true},                   {"offline", false},
                               {"safe", true},      {"update", nullptr}};
    // With empty settings every field gets its default: theme {}, showDl true, dlQuality "720p",
    // defaultBanner true, safe true and update null. Only lang, dir and maximized come from the
    // inputs.
    EXPECT_EQ(ConfigMessage(nlohmann::json::object(), in), expected);
}

TEST(ConfigMessageTest, ReadsTheSettingsAndTheWindowState) {
    nlohmann::json settings = {{"theme", {{"bg", "#ffffff"}, {"accent", "#0a84ff"}}},
                               {"block_video_playback", true},
                               {"download_video_quality", "1080p"},
                               {"safe_search", false},
                               {"default_browser_dismissed", false}};
    ConfigInputs in;
    in.lang = "en";
    // The update message carries only the version. The download URL and the signature passed in
    // here are never sent to the page.
    in.pendingUpdate = updater::Info{"4.1", "https://u.example/setup", "", "c2ln"};
    nlohmann::json config = ConfigMessage(settings, in);
    EXPECT_EQ(config["dir"], "ltr");
    EXPECT_EQ(config["theme"], settings["theme"]);
    // block_video_playback set to true turns showDl off, and safe_search false turns safe off.
    EXPECT_EQ(config["showDl"], false);
    EXPECT_EQ(config["dlQuality"], "1080p");
    EXPECT_EQ(config["safe"], false);
    EXPECT_EQ(config["update"], (nlohmann::json{{"version", "4.1"}}));

    in.updateBannerDismissed = true;
    // Dismissing the update banner nulls update even though the pending update is still set.
    EXPECT_TRUE(ConfigMessage(settings, in)["update"].is_null());
}

struct BannerCase {
    const char* name;
    bool kiosk;
    bool dismissed;
    bool isDefault;
    bool banner;
};

class DefaultBannerTest : public ::testing::TestWithParam<BannerCase> {};

// The banner shows only when all three conditions allow it. Each case below flips a single input
// away from the shown case, so each condition is tested on its own.
TEST_P(DefaultBannerTest, ShowsOnlyOutsideKioskUndismissedAndNotDefault) {
    const BannerCase& c = GetParam();
    ConfigInputs in;
    in.lang = "en";
    in.kiosk = c.kiosk;
    in.isDefaultBrowser = c.isDefault;
    EXPECT_EQ(ConfigMessage({{"default_browser_dismissed", c.dismissed}}, in)["defaultBanner"], c.banner);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultBannerTest,
                         ::testing::Values(BannerCase{"Shown", false, false, false, true},
                                           BannerCase{"Kiosk", true, false, false, false},
                                           BannerCase{"Dismissed", false, true, false, false},
                                           BannerCase{"AlreadyDefault", false, false, true, false}),
                         [](const auto& info) { return info.param.name; });

struct FieldCase {
    const char* name;
    const char* json;
    int32_t value;
};

class IntFieldTest : public ::testing::TestWithParam<FieldCase> {};

// Every non-numeric type gives the default 7. Fractions are truncated toward zero (2.9 gives 2),
// and out-of-range numbers saturate at INT32_MIN or INT32_MAX instead of wrapping.
TEST_P(IntFieldTest, WrongTypesGiveTheDefaultAndHugeNumbersAreHeld) {
    EXPECT_EQ(IntField(nlohmann::json::parse(GetParam().json), "id", 7), GetParam().value);
}

// 99999999999999999999 exceeds 64-bit integers, so the JSON parser stores it as a double, and it
// still clamps to INT32_MAX.
INSTANTIATE_TEST_SUITE_P(Cases, IntFieldTest,
                         ::testing::Values(FieldCase{"Number", R"({"id":3})", 3},
                                           FieldCase{"Missing", R"({})", 7},
                                           FieldCase{"String", R"({"id":"3"})", 7},
                                           FieldCase{"Boolean", R"({"id":true})", 7},
                                           FieldCase{"Null", R"({"id":null})", 7},
                                           FieldCase{"Array", R"({"id":[3]})", 7},
                                           FieldCase{"Fraction", R"({"id":2.9})", 2},
                                           FieldCase{"Huge", R"({"id":1e300})", INT32_MAX},
                                           FieldCase{"HugeNegative", R"({"id":-1e300})", INT32_MIN},
                                           FieldCase{"BeyondSixtyFourBits", R"({"id":99999999999999999999})",
                                                     INT32_MAX}),
                         [](const auto& info) { return info.param.name; });

TEST(CommandFieldsTest, StringsAndBooleansOfTheWrongTypeAreEmptyOrTheDefault) {
    // A number under "text" reads as an empty string, and the string "yes" under a boolean field
    // gives the passed default, false, rather than true.
    nlohmann::json command = {{"text", 5}, {"ffmpeg", "yes"}, {"action", "min"}};
    EXPECT_EQ(StringField(command, "text"), "");
    EXPECT_EQ(StringField(command, "action"), "min");
    EXPECT_FALSE(BoolField(command, "ffmpeg", false));
}

using Kind = ForwardedStep::Kind;

struct ForwardCase {
    const char* name;
    const char* line;
    std::vector<ForwardedStep> steps;
    bool bringForward;
};

class ForwardedLineTest : public ::testing::TestWithParam<ForwardCase> {};

// Each case fixes both the ordered steps and whether the running window is brought to the front.
TEST_P(ForwardedLineTest, FollowsTheOrderRules) {
    ForwardedPlan plan = PlanForwardedLine(GetParam().line);
    EXPECT_EQ(plan.steps, GetParam().steps);
    EXPECT_EQ(plan.bringForward, GetParam().bringForward);
}

// An empty line, or one whose arguments are all ignored (an ftp URL, a wrongly cased --Panel, a
// host without a scheme), still opens one start-page tab, shown by an empty url. --end-session
// stops the plan: URLs before it are opened, later ones are dropped, and the window is not brought
// forward.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardedLineTest,
    ::testing::Values(
        ForwardCase{"NothingOpensTheStartPage", "", {{Kind::OpenTab, ""}}, true},
        ForwardCase{"OnlyIgnoredArgumentsOpenTheStartPage", "\"ftp://x\" \"--Panel\" example.com",
                    {{Kind::OpenTab, ""}}, true},
        // Only the starting process acts on these; a second start cannot use them to stop
        // the running browser's UI thread or cover its screen.
        ForwardCase{"TheTestHangAndOutOfOrderSwitchesAreIgnored", "\"--hang-ui-for-tests\" \"--out-of-order\"",
                    {{Kind::OpenTab, ""}}, true},
        ForwardCase{"UrlsKeepTheirCase", "\"HTTPS://B.example/Path\" \"http://a.example/\"",
                    {{Kind::OpenTab, "HTTPS://B.example/Path"}, {Kind::OpenTab, "http://a.example/"}}, true},
        ForwardCase{"PanelCountsAsHandled", "--panel", {{Kind::OpenAdmin, ""}}, true},
        ForwardCase{"EndSessionFirstOpensNothing", "--end-session https://later.example/",
                    {{Kind::EndSession, ""}}, false},
        ForwardCase{"UrlThenEndSessionOpensFirst", "https://a.example/ --end-session https://b.example/",
                    {{Kind::OpenTab, "https://a.example/"}, {Kind::EndSession, ""}}, false}),
    [](const auto& info) { return info.param.name; });

// A hundred thousand URLs yield exactly kMaxForwardedTabs OpenTab steps, starting with the first
// URL in the line, and plan.dropped counts every URL past the limit.
TEST(ForwardedLineTest, AHundredThousandUrlsOpenAtMostTheLimit) {
    std::string line;
    for (int i = 0; i < 100000; ++i) line += "https://site" + std::to_string(i) + ".example/ ";
    ForwardedPlan plan = PlanForwardedLine(line);
    ASSERT_EQ(plan.steps.size(), kMaxForwardedTabs);
    EXPECT_EQ(plan.steps.front().url, "https://site0.example/");
    EXPECT_EQ(plan.dropped, 100000 - kMaxForwardedTabs);
    EXPECT_TRUE(plan.bringForward);
}

TEST(StripPlacementTest, NewWindowTabGoesRightAfterTheActiveTab) {
    // The arguments are the strip's ids and the active id. Id 3 sits at index 1, so the new tab
    // goes to index 2. An active id not in the strip, such as 0, places it at the end, and an
    // empty strip gives 0.
    EXPECT_EQ(NewWindowTabIndex({1, 3, 5}, 3), 2u);
    EXPECT_EQ(NewWindowTabIndex({1, 3, 5}, 5), 3u);
    EXPECT_EQ(NewWindowTabIndex({1, 3, 5}, 0), 3u);
    EXPECT_EQ(NewWindowTabIndex({}, 0), 0u);
}

TEST(StripPlacementTest, AfterClosingTheRightNeighbourOrTheNewLastTabTakesOver) {
    // The first argument is the closed tab's index and the second is the number of tabs left.
    // While the index is still below that count, the right neighbour that slid into it takes over.
    // Closing the last tab, index 2 with 2 left, gives index 1, the new last tab.
    EXPECT_EQ(IndexAfterClose(0, 2), 0u);
    EXPECT_EQ(IndexAfterClose(1, 2), 1u);
    EXPECT_EQ(IndexAfterClose(2, 2), 1u);
}

struct CycleCase {
    const char* name;
    size_t count;
    std::optional<size_t> active;
    bool backwards;
    std::optional<size_t> next;
};

class CycleTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(CycleTest, Wraps) {
    const CycleCase& c = GetParam();
    // CycleIndex takes the tab count, the active index if there is one, and the direction, and
    // wraps around at both ends.
    EXPECT_EQ(CycleIndex(c.count, c.active, c.backwards), c.next);
}

// With no active tab the position counts as 3, one past the end of three tabs, so forward gives (3
// + 1) mod 3 = 1 and backward gives 2. With zero tabs the result is nullopt.
INSTANTIATE_TEST_SUITE_P(Cases, CycleTest,
                         ::testing::Values(CycleCase{"NextFromTheLastWrapsToTheFirst", 3, 2, false, 0},
                                           CycleCase{"PreviousFromTheFirstWrapsToTheLast", 3, 0, true, 2},
                                           CycleCase{"NextInTheMiddle", 3, 1, false, 2},
                                           CycleCase{"NoActiveTabCountsAsOnePastTheEnd", 3, std::nullopt, false, 1},
                                           CycleCase{"NoActiveTabPreviousIsTheLast", 3, std::nullopt, true, 2},
                                           CycleCase{"OneTabStays", 1, 0, false, 0},
                                           CycleCase{"NoTabsNothing", 0, std::nullopt, false, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace browser
