#include "app/utf.h"

#include <gtest/gtest.h>

namespace app {
namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, ConvertsAndReplacesBadInput) { EXPECT_EQ(Utf8ToUtf16(GetParam().utf8), GetParam().utf16); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16Test,
    ::testing::Values(
        Utf8Case{"Empty", "", u""}, Utf8Case{"Ascii", "abc", u"abc"},
        Utf8Case{"TwoThreeAndFourBytes", "\xC3\xA9\xD8\xB9\xE2\x82\xAC\xF0\x9F\x8E\xAE", u"\u00E9\u0639\u20AC\U0001F3AE"},
        Utf8Case{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        Utf8Case{"LoneContinuationByte", "a\x80z", u"a\uFFFDz"},
        Utf8Case{"TruncatedSequenceIsOneReplacement", "a\xE2\x82z", u"a\uFFFDz"},
        Utf8Case{"TruncatedAtEnd", "a\xF0\x9F\x8E", u"a\uFFFD"},
        Utf8Case{"OverlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"AboveUnicodeRange", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"InvalidLeadBytes", "\xF5\xFF", u"\uFFFD\uFFFD"},
        Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"}),
    [](const auto& info) { return info.param.name; });

struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

class Utf16ToUtf8Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8Test, ConvertsAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(Utf16ToUtf8(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8Test,
    ::testing::Values(Utf16Case{"Empty", u"", ""},
                      Utf16Case{"Mixed", u"a\u00E9\u0639\u20AC\U0001F3AE", "a\xC3\xA9\xD8\xB9\xE2\x82\xAC\xF0\x9F\x8E\xAE"},
                      Utf16Case{"LoneHighSurrogate", std::u16string{u'a', 0xD83C, u'b'}, "a\xEF\xBF\xBD" "b"},
                      Utf16Case{"LoneLowSurrogate", std::u16string{0xDFAE}, "\xEF\xBF\xBD"},
                      Utf16Case{"HighSurrogateAtEnd", std::u16string{u'x', 0xD83C}, "x\xEF\xBF\xBD"},
                      Utf16Case{"SwappedPair", std::u16string{0xDFAE, 0xD83C}, "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return info.param.name; });

TEST(UtfRoundTripTest, ValidTextSurvivesBothWays) {
    const std::string text = "Vandrel \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xF0\x9F\x93\x98 \xD0\x9F\xD1\x80\xD0\xB8";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
}

}  // namespace
}  // namespace app
