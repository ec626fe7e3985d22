#include "app/encoding.h"

#include <gtest/gtest.h>

namespace app {
namespace {

struct FormCase {
    const char* name;
    std::string plain;
    std::string encoded;
};

class FormEncodingTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormEncodingTest, EncodesAndDecodesBack) {
    EXPECT_EQ(FormEncode(GetParam().plain), GetParam().encoded);
    EXPECT_EQ(FormDecode(GetParam().encoded), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormEncodingTest,
    ::testing::Values(FormCase{"SpaceAmpersandSlashAndUtf8", "a b&c/\xC3\xA9", "a+b%26c%2F%C3%A9"},
                      FormCase{"UnreservedKept", "AZaz09-._~", "AZaz09-._~"},
                      FormCase{"PlusAndPercentEncoded", "1+1=2 100%", "1%2B1%3D2+100%25"},
                      FormCase{"ControlAndNulBytes", std::string("\0\n\x7F\xFF", 4), "%00%0A%7F%FF"},
                      FormCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

struct DecodeCase {
    const char* name;
    const char* encoded;
    const char* plain;
};

class FormDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FormDecodeTest, LeavesWhatIsNotAnEscape) { EXPECT_EQ(FormDecode(GetParam().encoded), GetParam().plain); }

INSTANTIATE_TEST_SUITE_P(Cases, FormDecodeTest,
                         ::testing::Values(DecodeCase{"TrailingPercent", "100%", "100%"},
                                           DecodeCase{"PercentWithOneDigitAtEnd", "%4", "%4"},
                                           DecodeCase{"PercentWithNonHex", "%G1%4x", "%G1%4x"},
                                           DecodeCase{"LowerCaseHex", "%2f%c3%a9", "/\xC3\xA9"},
                                           DecodeCase{"DecodedOnceOnly", "%2573ex", "%73ex"},
                                           DecodeCase{"PercentBeforeEscape", "%%41", "%A"},
                                           DecodeCase{"PlusIsSpace", "a+b", "a b"}),
                         [](const auto& info) { return info.param.name; });

TEST(PercentDecodeTest, DecodesEscapesOnceAndKeepsPlusAndBrokenEscapes) {
    EXPECT_EQ(PercentDecode("a+b%20c%2fd%2573%zz%4"), "a+b c/d%73%zz%4");
}

TEST(HexTest, EncodesLowerCaseAndDecodesEitherCase) {
    EXPECT_EQ(HexEncode(std::string("\x00\xAB\xFF", 3)), "00abff");
    EXPECT_EQ(HexDecode("00ABff"), std::string("\x00\xAB\xFF", 3));
    EXPECT_EQ(HexEncode(""), "");
    EXPECT_EQ(HexDecode(""), "");
}

TEST(HexTest, ForeignCharactersCountAsZeroAndALastHalfIsDropped) {
    EXPECT_EQ(HexDecode("0g1"), std::string("\x00", 1));
    EXPECT_EQ(HexDecode("zz1f"), std::string("\x00\x1F", 2));
    EXPECT_EQ(HexDecode("g1"), std::string("\x01", 1));
    EXPECT_EQ(HexDecode("a"), "");
}

struct Base64Case {
    const char* name;
    std::string bytes;
    std::string text;
};

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesWithPaddingAndDecodesBack) {
    EXPECT_EQ(Base64Encode(GetParam().bytes), GetParam().text);
    EXPECT_EQ(Base64Decode(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Base64Test,
                         ::testing::Values(Base64Case{"Empty", "", ""}, Base64Case{"ThreeBytes", "abc", "YWJj"},
                                           Base64Case{"OneByte", "f", "Zg=="}, Base64Case{"TwoBytes", "fo", "Zm8="},
                                           Base64Case{"HighBitsUseBothExtraSymbols",
                                                      std::string("\xFB\xEF\xFF\x00", 4), "++//AA=="}),
                         [](const auto& info) { return info.param.name; });

TEST(Base64EncodeTest, LongInputHasNoLineBreaks) {
    const std::string bytes(1000, '\x5A');
    const std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.size(), 1336u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64Decode(text), bytes);
}

struct Base64DecodeCase {
    const char* name;
    const char* text;
    std::string bytes;
};

class Base64DecodeTest : public ::testing::TestWithParam<Base64DecodeCase> {};

TEST_P(Base64DecodeTest, AcceptsOnlyBase64) { EXPECT_EQ(Base64Decode(GetParam().text), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64DecodeTest,
    ::testing::Values(Base64DecodeCase{"LineBreaksSkipped", "Zm9v\r\nYmFy\n", "foobar"},
                      Base64DecodeCase{"MissingPaddingAccepted", "Zm8", "fo"},
                      Base64DecodeCase{"ForeignCharacterRejected", "Zm9v!", ""},
                      Base64DecodeCase{"UrlAlphabetRejected", "-_-_", ""},
                      Base64DecodeCase{"SymbolAfterPaddingRejected", "Zg==Zg==", ""},
                      Base64DecodeCase{"LoneSymbolRejected", "Zm9vY", ""},
                      Base64DecodeCase{"TooMuchPaddingRejected", "Zm8==", ""},
                      Base64DecodeCase{"PaddingOnFullGroupRejected", "Zm9v=", ""},
                      Base64DecodeCase{"OnlyPaddingRejected", "====", ""},
                      Base64DecodeCase{"OnlyWhiteSpace", " \n", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace app
