/*
 * Parameterized tests check the keyword matcher at three levels: KeywordTokens splits text into
 * case-folded tokens, HostLabelHasKeyword searches host labels one at a time, and
 * HasBlockedKeyword judges a parsed URL against a settings document. Each suite feeds a table of
 * named cases through a single TEST_P. The lambda given to INSTANTIATE_TEST_SUITE_P turns each
 * case's name field into the test name, so names must be unique identifiers. The last suite runs
 * the free function and CompiledPolicy on the same settings and URL, so both paths must give the
 * same answer for every case.
 */
#include "policy/keywords.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "policy/compiled_policy.h"

namespace policy {
namespace {

// One row of the tokenizer table: an input and the exact token list expected from it.
struct TokensCase {
    // Becomes the gtest case name, so it may hold only letters, digits and underscores.
    const char* name;
    // A std::string rather than a C string, so a row can carry embedded NUL bytes, as NulSeparates
    // does with std::string("a\0b", 3).
    std::string text;
    // Compared with vector operator==, so order and repeats matter. An empty vector means the
    // input yields no token at all.
    std::vector<std::string> tokens;
};

class KeywordTokensTest : public ::testing::TestWithParam<TokensCase> {};

// Worked case: "/Watch/Free-Sex_1 q=A+b" gives watch, free, sex, 1, q, a, b. Slash, hyphen,
// underscore, space, equals and plus each end a token, and capitals are lowered.
TEST_P(KeywordTokensTest, SplitsIntoCaseFoldedRunsOfLettersAndDigits) {
    EXPECT_EQ(KeywordTokens(GetParam().text), GetParam().tokens);
}

// The expectations require that the marks named in the case names (tatweel, harakat, zero-width)
// vanish without splitting a word, while punctuation of any script, emoji, NUL and malformed UTF-8
// end the current token. Digits join letters into one token, and letters of different scripts
// split apart. Input made only of separators and empty input both give no tokens.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordTokensTest,
    ::testing::Values(TokensCase{"PathAndQuery", "/Watch/Free-Sex_1 q=A+b", {"watch", "free", "sex", "1", "q", "a", "b"}},
                      TokensCase{"LettersOfOneScriptJoin", "caf\xC3\xA9x\xD8\xB3y", {"caf\xC3\xA9x", "\xD8\xB3", "y"}},
                      TokensCase{"ArabicWords", "\xD9\x81\xD9\x8A\xD9\x84\xD9\x85 \xD8\xB3\xD9\x83\xD8\xB3\xD8\x9F",
                                 {"\xD9\x81\xD9\x8A\xD9\x84\xD9\x85", "\xD8\xB3\xD9\x83\xD8\xB3"}},
                      TokensCase{"TatweelAndHarakatIgnored", "\xD8\xB3\xD9\x80\xD9\x83\xD9\x8E\xD8\xB3",
                                 {"\xD8\xB3\xD9\x83\xD8\xB3"}},
                      TokensCase{"ArabicIndicDigitsJoin", "\xD8\xB3\xD9\xA1\xD9\xA8", {"\xD8\xB3\xD9\xA1\xD9\xA8"}},
                      TokensCase{"CyrillicCapitals", "\xD0\x9F\xD0\x9E\xD0\xA0\xD0\x9D\xD0\x9E",
                                 {"\xD0\xBF\xD0\xBE\xD1\x80\xD0\xBD\xD0\xBE"}},
                      TokensCase{"CyrillicIoAndKazakhLetters", "\xD0\x81\xD2\x9A\xD3\x98",
                                 {"\xD1\x91\xD2\x9B\xD3\x99"}},
                      TokensCase{"GreekFinalSigma", "\xCE\xA3\xCE\x9F\xCE\xA3 \xCF\x83\xCE\xBF\xCF\x82",
                                 {"\xCF\x83\xCE\xBF\xCF\x83", "\xCF\x83\xCE\xBF\xCF\x83"}},
                      TokensCase{"GreekTonos", "\xCE\x86\xCE\x88", {"\xCE\xAC\xCE\xAD"}},
                      TokensCase{"TurkishIsAllFoldToI", "I\xC4\xB0\xC4\xB1i", {"iiii"}},
                      TokensCase{"LatinExtendedCapitals", "\xC3\x89\xC4\x9E\xC5\x81\xE1\xBA\x9E", {"\xC3\xA9\xC4\x9F\xC5\x82\xC3\x9F"}},
                      TokensCase{"FullWidthLatinAndDigits", "\xEF\xBC\xB3\xEF\xBD\x85\xEF\xBC\x98", {"se8"}},
                      TokensCase{"PunctuationOfOtherScriptsSeparates", "a\xD8\x8C" "b\xE3\x80\x81" "c\xC2\xAB" "d", {"a", "b", "c", "d"}},
                      TokensCase{"ZeroWidthIgnored", "se\xE2\x80\x8Bx", {"sex"}},
                      TokensCase{"EmojiSeparates", "sex\xF0\x9F\x94\x9Ex", {"sex", "x"}},
                      TokensCase{"BrokenUtf8Separates", "se\xC3x\xFFy", {"se", "x", "y"}},
                      TokensCase{"NulSeparates", std::string("a\0b", 3), {"a", "b"}},
                      TokensCase{"OnlySeparators", "/-_ ?", {}}, TokensCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

// One host and keyword pair, with whether HostLabelHasKeyword should report a hit.
struct LabelCase {
    const char* name;
    const char* host;
    // Given already folded, as lower-case ASCII or UTF-8, the same form KeywordTokens produces.
    const char* keyword;
    bool hit;
};

class HostLabelHasKeywordTest : public ::testing::TestWithParam<LabelCase> {};

// The cases expect an excusing word such as essex or sussex to clear the whole label it sits in,
// even when the keyword appears a second time in that label (sexsussex). Other labels of the same
// host are still searched, so sex.unisex.example hits through its first label.
TEST_P(HostLabelHasKeywordTest, ExcusingWordsExcuseTheirWholeLabel) {
    EXPECT_EQ(HostLabelHasKeyword(GetParam().host, GetParam().keyword), GetParam().hit);
}

// A keyword split across labels, as in se.x, never matches, because the search runs within one
// label. Labels starting with xn-- are decoded and folded before the search. A label that fails to
// decode is searched as written, so xn--sex! still hits.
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
                      LabelCase{"LastLabel", "a.porn", "porn", true},
                      LabelCase{"PunycodeLabelDecoded", "xn--ygba1c.example", "\xD8\xB3\xD9\x83\xD8\xB3", true},
                      LabelCase{"PunycodeLabelNotContaining", "xn--mgbh0fb.example", "\xD8\xB3\xD9\x83\xD8\xB3", false},
                      LabelCase{"PunycodeOfCapitalsFolded", "xn----dtbgen1agbfbm.xn--p1ai",
                                "\xD0\xBF\xD0\xBE\xD1\x80\xD0\xBD\xD0\xBE", true},
                      LabelCase{"BrokenPunycodeJudgedAsWritten", "xn--sex!.example", "sex", true}),
    [](const auto& info) { return info.param.name; });

// One settings document, one URL and the expected result, shared by the free function and the
// compiled policy.
struct BlockedKeywordCase {
    const char* name;
    // Raw JSON text, parsed afresh in each test.
    const char* settings;
    const char* url;
    bool hit;
};

class HasBlockedKeywordTest : public ::testing::TestWithParam<BlockedKeywordCase> {};

// Both the free function over the JSON document and a CompiledPolicy built from the same document
// must return c.hit.
TEST_P(HasBlockedKeywordTest, DocumentAndCompiledPolicyAgree) {
    const BlockedKeywordCase& c = GetParam();
    // parse throws on malformed text, so every settings string in the table must be valid JSON.
    const nlohmann::json settings = nlohmann::json::parse(c.settings);
    // The URL is parsed once, and the same ParsedUrl goes to both paths, so any difference between
    // them comes from the policy side.
    const ParsedUrl url = ParseUrl(c.url);
    EXPECT_EQ(HasBlockedKeyword(url, settings), c.hit);
    EXPECT_EQ(CompiledPolicy(settings).HasBlockedKeyword(url), c.hit);
}

// Default keyword list used by most rows. Every entry is lower-case ASCII.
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
        BlockedKeywordCase{"NoKeywords", "{}", "https://sex.example/", false},
        BlockedKeywordCase{"CapitalCyrillicKeywordFolded", R"({"blocked_keywords": ["ПОРНО"]})",
                           "https://a.example/?q=%D0%BF%D0%BE%D1%80%D0%BD%D0%BE", true},
        BlockedKeywordCase{"ArabicKeywordInPath", R"({"blocked_keywords": ["عاري"]})",
                           "https://a.example/%D8%B9%D8%A7%D8%B1%D9%8A/", true},
        BlockedKeywordCase{"ArabicKeywordInPunycodeHost", R"({"blocked_keywords": ["سكس"]})",
                           "https://www.xn--ygba1c.example/", true},
        BlockedKeywordCase{"ArabicKeywordWithSuffix", R"({"blocked_keywords": ["سكس"]})",
                           "https://a.example/?q=%D8%B3%D9%83%D8%B3%D9%8A", false},
        BlockedKeywordCase{"LongInternationalTokenIsNoKeyword", R"({"blocked_keywords": ["سكس"]})",
                           "https://a.example/?q=%D8%B3%D9%83%D8%B3%D8%B3%D9%83%D8%B3%D8%B3%D9%83%D8%B3", false},
        BlockedKeywordCase{"TurkishDotlessKeyword", R"({"blocked_keywords": ["çıplak"]})",
                           "https://a.example/?q=%C3%87IPLAK", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace policy
