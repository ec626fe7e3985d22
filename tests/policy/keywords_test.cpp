#include "policy/keywords.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "policy/compiled_policy.h"

namespace policy {
namespace {

struct TokensCase {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
};

class KeywordTokensTest : public ::testing::TestWithParam<TokensCase> {};

TEST_P(KeywordTokensTest, SplitsIntoLowerCaseAlphanumericRuns) {
    EXPECT_EQ(KeywordTokens(GetParam().text), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordTokensTest,
    ::testing::Values(TokensCase{"PathAndQuery", "/Watch/Free-Sex_1 q=A+b", {"watch", "free", "sex", "1", "q", "a", "b"}},
                      TokensCase{"NonAsciiBytesSeparate", "caf\xC3\xA9x\xD8\xB3y", {"caf", "x", "y"}},
                      TokensCase{"NulSeparates", std::string("a\0b", 3), {"a", "b"}},
                      TokensCase{"OnlySeparators", "/-_ ?", {}}, TokensCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

struct LabelCase {
    const char* name;
    const char* host;
    const char* keyword;
    bool hit;
};

class HostLabelHasKeywordTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(HostLabelHasKeywordTest, ExcusingWordsExcuseTheirWholeLabel) {
    EXPECT_EQ(HostLabelHasKeyword(GetParam().host, GetParam().keyword), GetParam().hit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostLabelHasKeywordTest,
    ::testing::Values(LabelCase{"Substring", "sexshop.example", "sex", true},
                      LabelCase{"Essex", "www.essexnews.example", "sex", false},
                      LabelCase{"Middlesex", "middlesex.example", "sex", false},
                      LabelCase{"ExcuseAnywhereInTheLabel", "sexsussex.example", "sex", false},
                      LabelCase{"OtherLabelHits", "sex.unisex.example", "sex", true},
                      LabelCase{"AdultEducation", "adulteducation.example", "adult", false},
                      LabelCase{"AdultOther", "adultsite.example", "adult", true},
                      LabelCase{"Nudel", "nudelhaus.example", "nude", false},
                      LabelCase{"AcrossLabelsIsNoHit", "se.x.example", "sex", false},
                      LabelCase{"LastLabel", "a.porn", "porn", true}),
    [](const auto& info) { return info.param.name; });

struct BlockedKeywordCase {
    const char* name;
    const char* settings;
    const char* url;
    bool hit;
};

class HasBlockedKeywordTest : public ::testing::TestWithParam<BlockedKeywordCase> {};

TEST_P(HasBlockedKeywordTest, DocumentAndCompiledPolicyAgree) {
    const BlockedKeywordCase& c = GetParam();
    const nlohmann::json settings = nlohmann::json::parse(c.settings);
    const ParsedUrl url = ParseUrl(c.url);
    EXPECT_EQ(HasBlockedKeyword(url, settings), c.hit);
    EXPECT_EQ(CompiledPolicy(settings).HasBlockedKeyword(url), c.hit);
}

constexpr const char* kDefaults = R"({"blocked_keywords": ["porn", "xxx", "sex", "adult", "nude", "naked", "erotic"]})";

INSTANTIATE_TEST_SUITE_P(
    Cases, HasBlockedKeywordTest,
    ::testing::Values(
        BlockedKeywordCase{"HostHit", kDefaults, "https://freeporn.example/", true},
        BlockedKeywordCase{"ExcusedHost", kDefaults, "https://unisexwear.example/", false},
        BlockedKeywordCase{"PathToken", kDefaults, "https://a.example/gallery/nude/1", true},
        BlockedKeywordCase{"LongerPathWord", kDefaults, "https://a.example/nudes", false},
        BlockedKeywordCase{"QueryTokenDecoded", kDefaults, "https://a.example/s?q=%58%58%58", true},
        BlockedKeywordCase{"SpaceJoinsPathAndQuery", kDefaults, "https://a.example/xx?x", false},
        BlockedKeywordCase{"PercentAtEndOfPath", kDefaults, "https://a.example/a%?78xx", false},
        BlockedKeywordCase{"LongTokensAreNotKeywords", kDefaults,
                           "https://a.example/?t=pornpornpornpornpornpornpornpornpornpornpornpornpornpornporn", false},
        BlockedKeywordCase{"LongKeyword", R"({"blocked_keywords": ["averyveryveryveryveryveryveryveryveryveryveryveryveryverylongword"]})",
                           "https://a.example/?t=AVeryVeryVeryVeryVeryVeryVeryVeryVeryVeryVeryVeryVeryVeryLongWord", true},
        BlockedKeywordCase{"DigitsKeyword", R"({"blocked_keywords": ["18"]})", "https://a.example/age/18+", true},
        BlockedKeywordCase{"KeywordWithPunctuationNeverATokenButInHost", R"({"blocked_keywords": ["x-rated"]})",
                           "https://x-rated.example/?q=x-rated", true},
        BlockedKeywordCase{"KeywordWithPunctuationInQueryOnly", R"({"blocked_keywords": ["x-rated"]})",
                           "https://a.example/?q=x-rated", false},
        BlockedKeywordCase{"SafeSearchOff", R"({"safe_search": false, "blocked_keywords": ["sex"]})",
                           "https://sex.example/sex", false},
        BlockedKeywordCase{"NullList", R"({"blocked_keywords": null})", "https://sex.example/", false},
        BlockedKeywordCase{"NoKeywords", "{}", "https://sex.example/", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace policy
