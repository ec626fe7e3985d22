#include "app/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace {

TEST(ToLowerAsciiTest, ChangesOnlyAsciiCapitals) {
    EXPECT_EQ(ToLowerAscii("WWW.Example.COM/Path-09_@[`{"), "www.example.com/path-09_@[`{");
    // Non-ASCII bytes, including those that look like Latin-1 capitals, are never touched.
    EXPECT_EQ(ToLowerAscii("\xC3\x89T\xC3\x89 \xC4\xB0"), "\xC3\x89t\xC3\x89 \xC4\xB0");
    EXPECT_EQ(ToLowerAscii(std::string("A\0B", 3)), std::string("a\0b", 3));
}

struct TrimCase {
    const char* name;
    const char* text;
    const char* expected;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesOnlySpacesTabsAndLineEndsAtTheEnds) {
    EXPECT_EQ(Trim(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(TrimCase{"BothEnds", " \t\r\nabc \r\n\t ", "abc"}, TrimCase{"InnerKept", "  a b\tc  ", "a b\tc"},
                      TrimCase{"OnlyWhiteSpace", " \t\r\n", ""}, TrimCase{"Empty", "", ""},
                      TrimCase{"VerticalTabAndFormFeedKept", "\va\f", "\va\f"},
                      TrimCase{"NonBreakingSpaceKept", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}),
    [](const auto& info) { return info.param.name; });

TEST(StartsEndsWithTest, ExactCaseSensitiveAndEmptyMatches) {
    EXPECT_TRUE(StartsWith("https://a", "https://"));
    EXPECT_FALSE(StartsWith("HTTPS://a", "https://"));
    EXPECT_TRUE(StartsWith("abc", ""));
    EXPECT_FALSE(StartsWith("ab", "abc"));
    EXPECT_TRUE(EndsWith("clip.mp4", ".mp4"));
    EXPECT_FALSE(EndsWith("clip.MP4", ".mp4"));
    EXPECT_TRUE(EndsWith("", ""));
    EXPECT_FALSE(EndsWith("4", ".mp4"));
}

struct SplitCase {
    const char* name;
    const char* text;
    char separator;
    std::vector<std::string> expected;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, KeepsEveryPiece) { EXPECT_EQ(Split(GetParam().text, GetParam().separator), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, SplitTest,
                         ::testing::Values(SplitCase{"EmptyTextIsOneEmptyPiece", "", ',', {""}},
                                           SplitCase{"LoneSeparatorIsTwoEmptyPieces", ",", ',', {"", ""}},
                                           SplitCase{"EmptyMiddlePieceKept", "a,,b", ',', {"a", "", "b"}},
                                           SplitCase{"TrailingSeparator", "a&b&", '&', {"a", "b", ""}},
                                           SplitCase{"NoSeparator", "abc", '.', {"abc"}}),
                         [](const auto& info) { return info.param.name; });

struct ReplaceCase {
    const char* name;
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
};

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesLeftToRight) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    ::testing::Values(ReplaceCase{"Every", "a-b-c", "-", "+", "a+b+c"},
                      ReplaceCase{"NonOverlapping", "aaaa", "aa", "b", "bb"},
                      ReplaceCase{"OddOverlap", "aaa", "aa", "b", "ba"},
                      ReplaceCase{"InsertedTextNotRescanned", "ab", "a", "aa", "aab"},
                      ReplaceCase{"EmptyFromChangesNothing", "abc", "", "x", "abc"},
                      ReplaceCase{"ToEmptyRemoves", "a<b<", "<", "", "ab"}),
    [](const auto& info) { return info.param.name; });

TEST(EscapeForScriptTest, NoScriptEndTagSurvives) {
    EXPECT_EQ(EscapeForScript(R"({"t":"</script><b>"})"), R"({"t":"\u003c/script>\u003cb>"})");
    EXPECT_EQ(EscapeForScript("{}"), "{}");
}

struct QualityCase {
    const char* name;
    const char* text;
    int expected;
};

class QualityHeightTest : public ::testing::TestWithParam<QualityCase> {};

TEST_P(QualityHeightTest, ReadsTheLeadingNumber) { EXPECT_EQ(QualityHeight(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, QualityHeightTest,
                         ::testing::Values(QualityCase{"P720", "720p", 720}, QualityCase{"P1080", "1080p", 1080},
                                           QualityCase{"Empty", "", 720}, QualityCase{"Zero", "0p", 720},
                                           QualityCase{"Word", "best", 720}, QualityCase{"Negative", "-480p", 720},
                                           QualityCase{"PlusSign", "+480", 480},
                                           QualityCase{"LeadingWhiteSpace", " \t\n360p", 360},
                                           QualityCase{"SignWithoutDigits", "-p", 720},
                                           QualityCase{"DigitsAfterText", "p1080", 720},
                                           QualityCase{"OverflowSaturates", "99999999999p", 2147483647},
                                           QualityCase{"LargestInt", "2147483647", 2147483647}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace app
