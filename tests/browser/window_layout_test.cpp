#include "browser/window_layout.h"

#include <gtest/gtest.h>

namespace browser {
namespace {

struct RestoreCase {
    const char* name;
    os::Rect work;
    os::Rect restore;
};

class RestoreRectTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreRectTest, IsTheWorkAreaCappedAndCentred) { EXPECT_EQ(RestoreRect(GetParam().work), GetParam().restore); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRectTest,
    ::testing::Values(RestoreCase{"LargeScreen", {0, 0, 1920, 1040}, {277, 90, 1643, 950}},
                      RestoreCase{"OddRemainderRoundsDown", {0, 0, 1367, 861}, {0, 0, 1366, 860}},
                      RestoreCase{"SmallScreenIsTheWholeWorkArea", {0, 0, 1280, 720}, {0, 0, 1280, 720}},
                      RestoreCase{"PanelOnTheLeft", {48, 0, 1280, 800}, {48, 0, 1280, 800}},
                      RestoreCase{"OffsetWorkArea", {100, 30, 2020, 1110}, {377, 140, 1743, 1000}}),
    [](const auto& info) { return info.param.name; });

struct ColourCase {
    const char* name;
    nlohmann::json settings;
    Rgb colour;
};

class TitlebarColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(TitlebarColourTest, ParsesOnlyOneCharacterAndSixHexDigits) {
    EXPECT_EQ(TitlebarColour(GetParam().settings), GetParam().colour);
}

const Rgb kDefault{0x35, 0x36, 0x3a};
INSTANTIATE_TEST_SUITE_P(
    Cases, TitlebarColourTest,
    ::testing::Values(
        ColourCase{"Valid", {{"theme", {{"titlebar_bg", "#12aBEf"}}}}, {0x12, 0xab, 0xef}},
        ColourCase{"AnyFirstCharacter", {{"theme", {{"titlebar_bg", "x102030"}}}}, {0x10, 0x20, 0x30}},
        ColourCase{"ShortForm", {{"theme", {{"titlebar_bg", "#123"}}}}, kDefault},
        ColourCase{"WithoutLeadingCharacter", {{"theme", {{"titlebar_bg", "35363a"}}}}, kDefault},
        ColourCase{"NonHexDigit", {{"theme", {{"titlebar_bg", "#12345g"}}}}, kDefault},
        ColourCase{"NotAString", {{"theme", {{"titlebar_bg", 123456}}}}, kDefault},
        ColourCase{"ThemeNotAnObject", {{"theme", "dark"}}, kDefault},
        ColourCase{"NoTheme", nlohmann::json::object(), kDefault}),
    [](const auto& info) { return info.param.name; });

struct HeightCase {
    const char* name;
    int64_t requested;
    int height;
};

class ChromeHeightTest : public ::testing::TestWithParam<HeightCase> {};

TEST_P(ChromeHeightTest, IsHeldBetween40And900) { EXPECT_EQ(ClampChromeHeight(GetParam().requested), GetParam().height); }

INSTANTIATE_TEST_SUITE_P(Cases, ChromeHeightTest,
                         ::testing::Values(HeightCase{"TooSmall", 12, 40}, HeightCase{"Negative", -5, 40},
                                           HeightCase{"Lowest", 40, 40}, HeightCase{"Usual", 84, 84},
                                           HeightCase{"Highest", 900, 900}, HeightCase{"TooLarge", 5000, 900},
                                           HeightCase{"Huge", INT64_MAX, 900}),
                         [](const auto& info) { return info.param.name; });

TEST(ComputeLayoutTest, NormalWindowKeepsTheResizeBandAboveTheChrome) {
    ViewBounds b = ComputeLayout(1000, 700, 84, false, false);
    EXPECT_EQ(b.chrome, (os::Rect{0, 4, 1000, 88}));
    EXPECT_EQ(b.tabs, (os::Rect{0, 88, 1000, 700}));
    EXPECT_TRUE(b.chromeVisible);
}

TEST(ComputeLayoutTest, MaximisedWindowStartsAtTheTopAndContentFullScreenHidesTheChrome) {
    EXPECT_EQ(ComputeLayout(1000, 700, 84, true, false).chrome, (os::Rect{0, 0, 1000, 84}));
    ViewBounds full = ComputeLayout(1000, 700, 84, true, true);
    EXPECT_FALSE(full.chromeVisible);
    EXPECT_EQ(full.tabs, (os::Rect{0, 0, 1000, 700}));
}

TEST(ComputeLayoutTest, TinyWindowClampsToItsHeight) {
    ViewBounds b = ComputeLayout(300, 50, 84, false, false);
    EXPECT_EQ(b.chrome, (os::Rect{0, 4, 300, 50}));
    EXPECT_EQ(b.tabs, (os::Rect{0, 50, 300, 50}));
}

}  // namespace
}  // namespace browser
