#include "app/crypto.h"

#include <gtest/gtest.h>

#include <set>

#include "app/encoding.h"

namespace app {
namespace {

struct DeriveCase {
    const char* name;
    const char* password;
    std::string saltHex;
    std::uint32_t iterations;
    const char* keyHex;
};

class DeriveKeyHexTest : public ::testing::TestWithParam<DeriveCase> {};

TEST_P(DeriveKeyHexTest, GivesThePublishedVectors) {
    const DeriveCase& c = GetParam();
    EXPECT_EQ(DeriveKeyHex(c.password, c.saltHex, c.iterations), c.keyHex);
}

// The PBKDF2-HMAC-SHA-256 vectors published with scrypt (RFC 7914), cut to 32 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeriveKeyHexTest,
    ::testing::Values(DeriveCase{"OneIteration", "passwd", HexEncode("salt"), 1,
                                 "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
                      DeriveCase{"EightyThousandIterations", "Password", HexEncode("NaCl"), 80000,
                                 "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"},
                      DeriveCase{"UpperCaseSaltHexIsTheSameSalt", "Password", "4E61436C", 80000,
                                 "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"}),
    [](const auto& info) { return info.param.name; });

TEST(DeriveKeyHexTest, ZeroIterationsIsAFailureNotAKey) { EXPECT_EQ(DeriveKeyHex("passwd", "73616c74", 0), ""); }

TEST(DeriveKeyHexTest, EveryInputChangesTheKey) {
    const std::string base = DeriveKeyHex("secret", "00112233", 10);
    ASSERT_EQ(base.size(), 64u);
    EXPECT_NE(DeriveKeyHex("Secret", "00112233", 10), base);
    EXPECT_NE(DeriveKeyHex("secret", "00112234", 10), base);
    EXPECT_NE(DeriveKeyHex("secret", "00112233", 11), base);
    // The password's bytes count as given, with no terminator: an embedded NUL matters.
    EXPECT_NE(DeriveKeyHex(std::string("secret\0x", 8), "00112233", 10), base);
}

TEST(RandomHexTest, GivesTwoLowerCaseDigitsPerByteAndNeverRepeats) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = RandomHex(16);
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(RandomHex(6).size(), 12u);
    EXPECT_EQ(RandomHex(0), "");
}

struct EqualsCase {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
};

class ConstantTimeEqualsTest : public ::testing::TestWithParam<EqualsCase> {};

TEST_P(ConstantTimeEqualsTest, ComparesWholeStrings) {
    EXPECT_EQ(ConstantTimeEquals(GetParam().a, GetParam().b), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantTimeEqualsTest,
    ::testing::Values(EqualsCase{"BothEmpty", "", "", true}, EqualsCase{"Equal", "abc", "abc", true},
                      EqualsCase{"FirstByteDiffers", "x" + std::string(63, 'a'), std::string(64, 'a'), false},
                      EqualsCase{"LastByteDiffers", std::string(63, 'a') + "x", std::string(64, 'a'), false},
                      EqualsCase{"PrefixIsNotEqual", "abc", "abcd", false},
                      EqualsCase{"EmptyAgainstText", "", "a", false},
                      EqualsCase{"EmbeddedNul", std::string("a\0b", 3), std::string("a\0c", 3), false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace app
