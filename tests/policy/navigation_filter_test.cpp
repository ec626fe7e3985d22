/*
 * Table-driven tests for Evaluate, the navigation verdict function, cover internal pages and other
 * schemes, site lists, host spellings the engine treats as equal, international hosts and
 * keywords, short-video redirects, forced safe search, IPv4 inside IPv6 literals, and the
 * allowed-sites-only switch. Every EvaluateCase goes through one TEST_P. It parses the settings
 * JSON, calls Evaluate with the URL and the top-level flag, and compares the verdict, redirect URL
 * and safe-search flag. Two plain tests at the end check that a CompiledPolicy decides like its
 * document, and that a default-constructed policy still rewrites a search URL.
 */
#include "policy/navigation_filter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "policy/internal_origin.h"

namespace policy {
namespace {

// Readable names for Evaluate's top-level flag. Across the tables, a hit that gives Block at top
// level gives Cancel in a frame.
constexpr bool kTop = true;
constexpr bool kFrame = false;

// Blocks site.example and, per the Sites rows, every subdomain of it, but not mysite.example.
constexpr const char* kSiteList = R"({"blocked_sites": ["site.example"]})";
// Single keyword used by the Keywords table and the frame cases.
constexpr const char* kKeywordSex = R"({"blocked_keywords": ["sex"]})";
// Only the steam scheme is listed. The rows expect scheme matching to ignore case, and entries to
// be trimmed and lower-cased.
constexpr const char* kSteam = R"({"allowed_app_links": ["steam"]})";
// All three redirect switches on. Each rule sends a top-level hit to that site's home page.
constexpr const char* kReelsOn =
    R"({"blocked_reels": {"youtube_shorts": true, "facebook_reels": true, "instagram_reels": true}})";
// TikTok blocked by its switch while its domain is also allowed. The rows show the switch outranks
// the allowed list.
constexpr const char* kTikTokBlockedButAllowed =
    R"({"blocked_reels": {"tiktok_block": true}, "allowed_sites": ["tiktok.com"]})";

// One row of an Evaluate table. redirectUrl and fromSafeSearch default to empty and false, so rows
// that expect no redirect can leave them out.
struct EvaluateCase {
    const char* name;
    const char* settings;
    // A std::string, so rows can build it from HomeUrl() or kInternalOrigin at run time.
    std::string url;
    // false for a frame. The WebSocket rows also pass false and expect Cancel on a hit.
    bool topLevel;
    Verdict verdict;
    // Checked on every row, so a row expecting Allow or Block also asserts that there is no
    // redirect target.
    std::string redirectUrl = "";
    // True only where the redirect comes from forced safe search, not from a short-video switch.
    bool fromSafeSearch = false;
};

class EvaluateTest : public ::testing::TestWithParam<EvaluateCase> {};

// All three Decision fields are compared, so a correct verdict with a stray redirect URL or flag
// still fails.
TEST_P(EvaluateTest, GivesTheOperatorsVerdict) {
    const EvaluateCase& c = GetParam();
    const nlohmann::json settings = nlohmann::json::parse(c.settings);
    const Decision decision = Evaluate(c.url, settings, c.topLevel);
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(decision.redirectUrl, c.redirectUrl);
    EXPECT_EQ(decision.fromSafeSearch, c.fromSafeSearch);
}

// Only the exact HomeUrl() form of the internal origin skips the lists, even with keywords in its
// path. A port or an upper-case scheme makes it judged like any host. about:blank passes anywhere
// but only in exact lower case. about:srcdoc and data: pass only in frames, and blob: passes even
// at top level. Listed app schemes pass in any case. Everything else is cancelled at both levels,
// including file, javascript, ftp, text without a colon and a colon in first place.
INSTANTIATE_TEST_SUITE_P(
    InternalAndOtherSchemes, EvaluateTest,
    ::testing::Values(
        EvaluateCase{"InternalPageDespiteKeywordsInItsPath", R"({"blocked_keywords": ["home", "page"]})", HomeUrl(),
                     kTop, Verdict::Allow},
        EvaluateCase{"InternalHostWithPortIsJudgedAsExternal", R"({"blocked_sites": ["vandrel.invalid"]})",
                     std::string(kInternalOrigin) + ":443/home.html", kTop, Verdict::Block},
        EvaluateCase{"InternalHostWithUpperCaseSchemeIsJudgedAsExternal",
                     R"({"blocked_sites": ["vandrel.invalid"]})", "HTTPS://vandrel.invalid/home.html", kTop,
                     Verdict::Block},
        EvaluateCase{"AboutBlankAtTop", "{}", "about:blank", kTop, Verdict::Allow},
        EvaluateCase{"AboutBlankInFrame", "{}", "about:blank", kFrame, Verdict::Allow},
        EvaluateCase{"AboutSrcdocInFrame", "{}", "about:srcdoc", kFrame, Verdict::Allow},
        EvaluateCase{"AboutSrcdocAtTop", "{}", "about:srcdoc", kTop, Verdict::Cancel},
        EvaluateCase{"AboutBlankInOtherCaseAtTop", "{}", "about:Blank", kTop, Verdict::Cancel},
        EvaluateCase{"DataInFrame", "{}", "data:text/html,hi", kFrame, Verdict::Allow},
        EvaluateCase{"DataAtTop", "{}", "data:text/html,hi", kTop, Verdict::Cancel},
        EvaluateCase{"BlobAtTop", "{}", "blob:https://a.example/0f1e", kTop, Verdict::Allow},
        EvaluateCase{"ListedAppLink", kSteam, "steam://run/730", kTop, Verdict::Allow},
        EvaluateCase{"ListedAppLinkInCapitals", kSteam, "STEAM://run/730", kTop, Verdict::Allow},
        EvaluateCase{"PaddedMixedCaseEntry", R"({"allowed_app_links": [" Steam\t"]})", "steam://run/730", kTop,
                     Verdict::Allow},
        EvaluateCase{"UnlistedAppLink", kSteam, "discord://invite/x", kTop, Verdict::Cancel},
        EvaluateCase{"FileScheme", "{}", "file:///etc/passwd", kTop, Verdict::Cancel},
        EvaluateCase{"JavascriptScheme", "{}", "javascript:alert(1)", kFrame, Verdict::Cancel},
        EvaluateCase{"Ftp", "{}", "ftp://files.example/x", kTop, Verdict::Cancel},
        EvaluateCase{"TextWithoutColonCancelled", kSiteList, "site.example", kTop, Verdict::Cancel},
        EvaluateCase{"TextWithoutColonInFrameCancelled", kSiteList, "site.example", kFrame, Verdict::Cancel},
        EvaluateCase{"ColonFirstCancelled", "{}", ":x", kTop, Verdict::Cancel}),
    [](const auto& info) { return info.param.name; });

// Hosts match an entry that is equal to them or that they end in after a dot. The host is
// lower-cased and stripped of trailing dots, port and user info, and a backslash ends the host, so
// site.example\@other.example is judged as site.example. Entries may be written as padded URLs or
// with a *. prefix. Non-string entries are skipped, and a list of the wrong type counts as absent.
// An allowed entry beats blocked sites and keywords on its subdomains too, but not a blocked
// parent of an allowed sibling.
INSTANTIATE_TEST_SUITE_P(
    Sites, EvaluateTest,
    ::testing::Values(
        EvaluateCase{"BlockedDomain", kSiteList, "https://site.example/", kTop, Verdict::Block},
        EvaluateCase{"BlockedWww", kSiteList, "https://www.site.example/a", kTop, Verdict::Block},
        EvaluateCase{"BlockedDeepSubdomain", kSiteList, "http://a.b.site.example/", kTop, Verdict::Block},
        EvaluateCase{"SameEndingIsAnotherSite", kSiteList, "https://mysite.example/", kTop, Verdict::Allow},
        EvaluateCase{"BlockedInFrameIsCancelled", kSiteList, "https://site.example/ad", kFrame, Verdict::Cancel},
        EvaluateCase{"SchemeAndHostCase", kSiteList, "HTTPS://WWW.SITE.Example/", kTop, Verdict::Block},
        EvaluateCase{"UserInfoNamingAnotherSite", kSiteList, "https://other.example@site.example/", kTop,
                     Verdict::Block},
        EvaluateCase{"TrailingDots", kSiteList, "https://site.example../", kTop, Verdict::Block},
        EvaluateCase{"Port", kSiteList, "http://site.example:8080/", kTop, Verdict::Block},
        EvaluateCase{"BackslashBeforeUserInfo", kSiteList, "http://site.example\\@other.example/", kTop,
                     Verdict::Block},
        EvaluateCase{"EntryWrittenAsUrl", R"({"blocked_sites": ["  HTTPS://WWW.Site.Example:443/path "]})",
                     "https://site.example/", kTop, Verdict::Block},
        EvaluateCase{"WildcardEntry", R"({"blocked_sites": ["*.site.example"]})", "https://m.site.example/",
                     kTop, Verdict::Block},
        EvaluateCase{"NonStringEntriesSkipped", R"({"blocked_sites": [1, null, {"a": 1}, "site.example"]})",
                     "https://site.example/", kTop, Verdict::Block},
        EvaluateCase{"ListOfWrongTypeIsMissing", R"({"blocked_sites": "site.example"})", "https://site.example/",
                     kTop, Verdict::Allow},
        EvaluateCase{"AllowedBeatsBlockedAndKeywords",
                     R"({"blocked_sites": ["site.example"], "allowed_sites": ["site.example"],
                         "blocked_keywords": ["sex"]})",
                     "https://www.site.example/sex?q=sex", kTop, Verdict::Allow},
        EvaluateCase{"AllowedParentCoversSubdomain",
                     R"({"blocked_sites": ["a.site.example"], "allowed_sites": ["site.example"]})",
                     "https://a.site.example/", kTop, Verdict::Allow},
        EvaluateCase{"AllowedSubdomainLeavesParentBlocked",
                     R"({"blocked_sites": ["site.example"], "allowed_sites": ["a.site.example"]})",
                     "https://b.site.example/", kTop, Verdict::Block},
        EvaluateCase{"TikTokBlockedDespiteAllowedEntry", kTikTokBlockedButAllowed, "https://www.tiktok.com/@a",
                     kTop, Verdict::BlockShortVideo},
        EvaluateCase{"TikTokInFrameCancelled", kTikTokBlockedButAllowed, "https://www.tiktok.com/embed/1", kFrame,
                     Verdict::Cancel},
        EvaluateCase{"TikTokVideoDomain", kTikTokBlockedButAllowed, "https://v16m.tiktokv.com/video/1", kTop,
                     Verdict::BlockShortVideo},
        EvaluateCase{"TikTokSwitchOff", R"({"blocked_reels": {"tiktok_block": false}})", "https://www.tiktok.com/",
                     kTop, Verdict::Allow},
        EvaluateCase{"TikTokSwitchOfWrongType", R"({"blocked_reels": {"tiktok_block": "yes"}})",
                     "https://www.tiktok.com/", kTop, Verdict::Allow}),
    [](const auto& info) { return info.param.name; });

// Loopback entry for the numeric host rows. 2130706433 is 127 times 2^24 plus 1, and the octal
// 017700000001 is the same value, so hosts are read as a 32-bit address before matching rather
// than compared as text. 4294967296 is one past 2^32 - 1 and is expected to cancel rather than
// wrap. Empty hosts, hosts of only dots, spaces or forbidden characters (raw or percent-encoded),
// five parts and an unclosed bracket also cancel.
constexpr const char* kLoopback = R"({"blocked_sites": ["127.0.0.1"]})";

// Hosts written the many ways the engine reads as the same host; and URLs the engine
// would refuse, which must never pass as hosts that no list names.
INSTANTIATE_TEST_SUITE_P(
    HostsAsTheEngineReadsThem, EvaluateTest,
    ::testing::Values(
        EvaluateCase{"SchemeWithoutSlashes", kSiteList, "http:site.example/", kTop, Verdict::Block},
        EvaluateCase{"SchemeWithOneSlash", kSiteList, "http:/site.example/", kTop, Verdict::Block},
        EvaluateCase{"SchemeWithBackslashes", kSiteList, "http:\\\\site.example/", kTop, Verdict::Block},
        EvaluateCase{"SchemeWithThreeSlashes", kSiteList, "https:///site.example/", kTop, Verdict::Block},
        EvaluateCase{"PercentEncodedHost", kSiteList, "http://%73ite.example/", kTop, Verdict::Block},
        EvaluateCase{"PercentEncodedDot", kSiteList, "http://site%2Eexample/", kTop, Verdict::Block},
        EvaluateCase{"FullWidthFullStop", kSiteList, "http://site\xEF\xBC\x8E" "example/", kTop, Verdict::Block},
        EvaluateCase{"IdeographicFullStop", kSiteList, "http://site\xE3\x80\x82" "example/", kTop, Verdict::Block},
        EvaluateCase{"HalfWidthIdeographicFullStop", kSiteList, "http://site\xEF\xBD\xA1" "example/", kTop,
                     Verdict::Block},
        EvaluateCase{"FullWidthLetters", kSiteList, "http://\xEF\xBD\x93ite.example/", kTop, Verdict::Block},
        EvaluateCase{"TabInHost", kSiteList, "http://si\tte.example/", kTop, Verdict::Block},
        EvaluateCase{"NewlinesInHost", kSiteList, "http://site.ex\r\nample/", kTop, Verdict::Block},
        EvaluateCase{"TabInScheme", kSiteList, "ht\ttp://site.example/", kTop, Verdict::Block},
        EvaluateCase{"LeadingControlsAndSpaces", kSiteList, " \x01\x1f https://site.example/ \x02", kTop,
                     Verdict::Block},
        EvaluateCase{"DecimalIpv4", kLoopback, "http://2130706433/", kTop, Verdict::Block},
        EvaluateCase{"HexIpv4InTwoParts", kLoopback, "http://0x7f.1/", kTop, Verdict::Block},
        EvaluateCase{"OctalIpv4", kLoopback, "http://017700000001/", kTop, Verdict::Block},
        EvaluateCase{"MixedIpv4", kLoopback, "http://0x7F.0.00.1/", kTop, Verdict::Block},
        EvaluateCase{"ShortIpv4", kLoopback, "http://127.1/", kTop, Verdict::Block},
        EvaluateCase{"EncodedIpv4", kLoopback, "http://%31%32%37%2e%30%2e%30%2e%31/", kTop, Verdict::Block},
        EvaluateCase{"Ipv4EntryWrittenInHex", R"({"blocked_sites": ["0x7f.0.0.1"]})", "http://127.0.0.1/", kTop,
                     Verdict::Block},
        EvaluateCase{"EmptyHostCancelled", "{}", "http:///", kTop, Verdict::Cancel},
        EvaluateCase{"EmptyHostInFrameCancelled", "{}", "https://", kFrame, Verdict::Cancel},
        EvaluateCase{"UserInfoWithoutHostCancelled", "{}", "http://user@/x", kTop, Verdict::Cancel},
        EvaluateCase{"OnlyDotsCancelled", "{}", "https://.../x", kTop, Verdict::Cancel},
        EvaluateCase{"SchemeAloneCancelled", "{}", "http:", kTop, Verdict::Cancel},
        EvaluateCase{"SpaceInHostCancelled", kSiteList, "http://site .example/", kTop, Verdict::Cancel},
        EvaluateCase{"ForbiddenCodePointCancelled", kSiteList, "http://site<.example/", kTop, Verdict::Cancel},
        EvaluateCase{"EncodedForbiddenCodePointCancelled", kSiteList, "http://site%20.example/", kTop,
                     Verdict::Cancel},
        EvaluateCase{"FiveIpv4PartsCancelled", "{}", "http://1.2.3.4.5/", kTop, Verdict::Cancel},
        EvaluateCase{"Ipv4OutOfRangeCancelled", "{}", "http://4294967296/", kTop, Verdict::Cancel},
        EvaluateCase{"BadIdnaLabelCancelled", "{}", "http://\xF0\x9F\x98\x80.example/", kFrame, Verdict::Cancel},
        EvaluateCase{"UnclosedIpv6Cancelled", "{}", "http://[::1/", kTop, Verdict::Cancel},
        EvaluateCase{"AllowedHostsUnharmed", kSiteList, "http:\\\\other.example/a", kTop, Verdict::Allow}),
    [](const auto& info) { return info.param.name; });

// The operator writes sites in the script of the site; the engine reports them in
// their ASCII form, and either may reach the filter.
INSTANTIATE_TEST_SUITE_P(
    InternationalSites, EvaluateTest,
    ::testing::Values(
        EvaluateCase{"CyrillicEntryPunycodeUrl", R"({"blocked_sites": ["пример.рф"]})",
                     "https://xn--e1afmkfd.xn--p1ai/", kTop, Verdict::Block},
        EvaluateCase{"CyrillicEntryUnicodeUrl", R"({"blocked_sites": ["пример.рф"]})", "https://www.пример.рф/",
                     kTop, Verdict::Block},
        EvaluateCase{"CapitalCyrillicEntry", R"({"blocked_sites": ["ПРИМЕР.РФ"]})", "https://xn--e1afmkfd.xn--p1ai/",
                     kTop, Verdict::Block},
        EvaluateCase{"ArabicEntry", R"({"blocked_sites": ["https://مثال.إختبار/صفحة"]})",
                     "https://xn--mgbh0fb.xn--kgbechtv/", kTop, Verdict::Block},
        EvaluateCase{"PunycodeEntryUnicodeUrl", R"({"blocked_sites": ["xn--mgbh0fb.xn--kgbechtv"]})",
                     "https://مثال.إختبار/", kTop, Verdict::Block},
        EvaluateCase{"AllowedCyrillicSubdomain",
                     R"({"blocked_sites": ["пример.рф"], "allowed_sites": ["школа.пример.рф"]})",
                     "https://xn--80atdl2c.xn--e1afmkfd.xn--p1ai/", kTop, Verdict::Allow},
        EvaluateCase{"OtherCyrillicSiteUnharmed", R"({"blocked_sites": ["пример.рф"]})", "https://xn--80aswg.xn--p1ai/",
                     kTop, Verdict::Allow}),
    [](const auto& info) { return info.param.name; });

// Keywords in several scripts, one written in capitals. The rows expect entries and URL text
// folded the same way, so a capital entry matches small letters in a query. Tatweel and harakat
// vanish, a longer word misses, and a word in one script next to Latin letters splits into two
// tokens, so the Latin part still hits. Full-width Latin counts as plain letters, and safe_search
// false turns these keywords off as well.
constexpr const char* kInternationalKeywords =
    R"({"blocked_keywords": ["سكس", "порно", "ΣΕΞ", "çıplak", "sex"]})";

// Keywords in Arabic (the default interface language), Cyrillic, Greek and Turkish, as the
// operator types them and as addresses carry them: encoded, in capitals, inside hosts.
INSTANTIATE_TEST_SUITE_P(
    InternationalKeywords, EvaluateTest,
    ::testing::Values(
        EvaluateCase{"ArabicInQuery", kInternationalKeywords, "https://a.example/?q=%D8%B3%D9%83%D8%B3", kTop,
                     Verdict::Block},
        EvaluateCase{"ArabicRawInPath", kInternationalKeywords, "https://a.example/سكس/1", kTop, Verdict::Block},
        EvaluateCase{"ArabicAmongWords", kInternationalKeywords,
                     "https://a.example/?q=%D9%81%D9%8A%D9%84%D9%85+%D8%B3%D9%83%D8%B3", kTop, Verdict::Block},
        EvaluateCase{"ArabicWithTatweelAndHarakat", kInternationalKeywords,
                     "https://a.example/?q=%D8%B3%D9%80%D9%83%D9%8E%D8%B3", kTop, Verdict::Block},
        EvaluateCase{"ArabicLongerWordAllowed", kInternationalKeywords, "https://a.example/?q=%D8%B3%D9%83%D8%B3%D9%8A",
                     kTop, Verdict::Allow},
        EvaluateCase{"ArabicInPunycodeHost", kInternationalKeywords, "https://xn--ygba1c.example/", kTop,
                     Verdict::Block},
        EvaluateCase{"ArabicInUnicodeHost", kInternationalKeywords, "https://موقع-سكس.example/", kTop,
                     Verdict::Block},
        EvaluateCase{"CyrillicCapitalsInQuery", kInternationalKeywords, "https://a.example/?q=%D0%9F%D0%9E%D0%A0%D0%9D%D0%9E",
                     kTop, Verdict::Block},
        EvaluateCase{"CyrillicInPunycodeHostLabel", kInternationalKeywords, "https://xn----dtbgen1agbfbm.xn--p1ai/",
                     kTop, Verdict::Block},
        EvaluateCase{"CyrillicNextToLatinSplits", kInternationalKeywords, "https://a.example/?q=%D0%BF%D0%BE%D1%80%D0%BD%D0%BEsex",
                     kTop, Verdict::Block},
        EvaluateCase{"GreekKeywordInCapitalsMatchesSmallLetters", kInternationalKeywords,
                     "https://a.example/?q=%CF%83%CE%B5%CE%BE", kTop, Verdict::Block},
        EvaluateCase{"TurkishCapitalDotlessI", kInternationalKeywords, "https://a.example/?q=%C3%87IPLAK", kTop,
                     Verdict::Block},
        EvaluateCase{"TurkishCapitalDottedI", kInternationalKeywords, "https://a.example/?q=%C3%87%C4%B0PLAK", kTop,
                     Verdict::Block},
        EvaluateCase{"TurkishSmallDottedI", kInternationalKeywords, "https://a.example/?q=%C3%A7iplak", kTop,
                     Verdict::Block},
        EvaluateCase{"FullWidthLatinInQuery", kInternationalKeywords, "https://a.example/?q=%EF%BD%93%EF%BD%85%EF%BD%98",
                     kTop, Verdict::Block},
        EvaluateCase{"InternationalKeywordInFrameCancelled", kInternationalKeywords, "https://a.example/%D8%B3%D9%83%D8%B3",
                     kFrame, Verdict::Cancel},
        EvaluateCase{"InternationalKeywordsNeedSafeSearch",
                     R"({"safe_search": false, "blocked_keywords": ["سكس"]})", "https://a.example/?q=%D8%B3%D9%83%D8%B3",
                     kTop, Verdict::Allow}),
    [](const auto& info) { return info.param.name; });

// Host labels are searched for the keyword as a substring unless an excusing word covers that
// label. Path and query are split into whole tokens, parameter names included. Percent escapes are
// decoded once, so a double-encoded escape misses, while fragment and user info are never looked
// at. Keywords are folded but not trimmed, and an empty keyword never matches. safe_search false
// turns keywords off but keeps blocked_sites, and a non-boolean safe_search counts as on.
INSTANTIATE_TEST_SUITE_P(
    Keywords, EvaluateTest,
    ::testing::Values(
        EvaluateCase{"InHostLabel", kKeywordSex, "https://sexshop.example/", kTop, Verdict::Block},
        EvaluateCase{"InsideHostLabel", kKeywordSex, "https://www.mysexyshop.example/", kTop, Verdict::Block},
        EvaluateCase{"UpperCaseHost", kKeywordSex, "https://SEXSHOP.example/", kTop, Verdict::Block},
        EvaluateCase{"ExcusedPlaceName", kKeywordSex, "https://www.essexnews.example/", kTop, Verdict::Allow},
        EvaluateCase{"ExcusedCounty", kKeywordSex, "https://middlesex.example/", kTop, Verdict::Allow},
        EvaluateCase{"ExcuseCoversTheWholeLabel", kKeywordSex, "https://sussexsex.example/", kTop, Verdict::Allow},
        EvaluateCase{"ExcuseCoversOnlyItsLabel", kKeywordSex, "https://sex.essex.example/", kTop, Verdict::Block},
        EvaluateCase{"PathToken", kKeywordSex, "https://a.example/sex/", kTop, Verdict::Block},
        EvaluateCase{"QueryToken", kKeywordSex, "https://a.example/find?q=sex", kTop, Verdict::Block},
        EvaluateCase{"LongerQueryWord", kKeywordSex, "https://a.example/find?q=sextant", kTop, Verdict::Allow},
        EvaluateCase{"ExcusedWordInQueryIsJustAnotherToken", kKeywordSex, "https://a.example/?q=essex", kTop,
                     Verdict::Allow},
        EvaluateCase{"PercentEncoded", kKeywordSex, "https://a.example/?q=%73ex", kTop, Verdict::Block},
        EvaluateCase{"PercentEncodedUpperCase", kKeywordSex, "https://a.example/?q=%53%45X", kTop, Verdict::Block},
        EvaluateCase{"DoubleEncodedIsDecodedOnce", kKeywordSex, "https://a.example/?q=%2573ex", kTop,
                     Verdict::Allow},
        EvaluateCase{"UpperCaseQuery", kKeywordSex, "https://a.example/?q=SEX", kTop, Verdict::Block},
        EvaluateCase{"PlusSeparated", kKeywordSex, "https://a.example/?q=free+sex+now", kTop, Verdict::Block},
        EvaluateCase{"LatinLetterBeyondAsciiContinuesTheWord", kKeywordSex, "https://a.example/?q=sex\xC3\xA9", kTop,
                     Verdict::Allow},
        EvaluateCase{"SymbolSeparates", kKeywordSex, "https://a.example/?q=sex\xE2\x98\x85", kTop, Verdict::Block},
        EvaluateCase{"EncodedOtherScriptSeparates", kKeywordSex, "https://a.example/%D8%B3sex%D8%B3", kTop,
                     Verdict::Block},
        EvaluateCase{"NameOfParameter", kKeywordSex, "https://a.example/?sex=1", kTop, Verdict::Block},
        EvaluateCase{"FragmentNotJudged", kKeywordSex, "https://a.example/#sex", kTop, Verdict::Allow},
        EvaluateCase{"UserInfoNotJudged", kKeywordSex, "https://sex@a.example/", kTop, Verdict::Allow},
        EvaluateCase{"InFrameCancelled", kKeywordSex, "https://a.example/sex", kFrame, Verdict::Cancel},
        EvaluateCase{"KeywordListedInCapitals", R"({"blocked_keywords": ["SeX"]})", "https://a.example/?q=sex",
                     kTop, Verdict::Block},
        EvaluateCase{"KeywordNotTrimmed", R"({"blocked_keywords": [" sex"]})", "https://a.example/?q=sex", kTop,
                     Verdict::Allow},
        EvaluateCase{"EmptyKeywordIgnored", R"({"blocked_keywords": [""]})", "https://a.example/?q=x", kTop,
                     Verdict::Allow},
        EvaluateCase{"SafeSearchOffDisablesKeywords",
                     R"({"safe_search": false, "blocked_keywords": ["sex"]})", "https://sexshop.example/?q=sex",
                     kTop, Verdict::Allow},
        EvaluateCase{"SafeSearchOffKeepsBlockedSites",
                     R"({"safe_search": false, "blocked_sites": ["site.example"]})", "https://site.example/", kTop,
                     Verdict::Block},
        EvaluateCase{"SafeSearchOfWrongTypeCountsAsOn",
                     R"({"safe_search": "off", "blocked_keywords": ["sex"]})", "https://a.example/?q=sex", kTop,
                     Verdict::Block}),
    [](const auto& info) { return info.param.name; });

// A top-level URL on YouTube, Facebook or Instagram whose first path segment is a shorts or reel
// path, in any case, redirects to that site's home page. The segment must match whole, so
// shortsfeed and reelsmaker pass, and frames are left alone. A blocked_sites hit wins over the
// redirect. A Google search gets safe=active appended with fromSafeSearch set, unless the
// parameter is already there, the URL is in a frame, or safe_search is false.
INSTANTIATE_TEST_SUITE_P(
    ShortVideoAndSafeSearch, EvaluateTest,
    ::testing::Values(
        EvaluateCase{"YouTubeShorts", kReelsOn, "https://www.youtube.com/shorts/abc", kTop, Verdict::Redirect,
                     "https://www.youtube.com/"},
        EvaluateCase{"YouTubeShortsMobileAnyCase", kReelsOn, "https://m.youtube.com/Shorts/abc?x=1", kTop,
                     Verdict::Redirect, "https://www.youtube.com/"},
        EvaluateCase{"YouTubeShortsFeedIsNotShorts", kReelsOn, "https://www.youtube.com/shortsfeed", kTop,
                     Verdict::Allow},
        EvaluateCase{"YouTubeShortsInFrame", kReelsOn, "https://www.youtube.com/shorts/abc", kFrame,
                     Verdict::Allow},
        EvaluateCase{"YouTubeShortsSwitchOff", "{}", "https://www.youtube.com/shorts/abc", kTop, Verdict::Allow},
        EvaluateCase{"FacebookReel", kReelsOn, "https://www.facebook.com/reel/123", kTop, Verdict::Redirect,
                     "https://www.facebook.com/"},
        EvaluateCase{"FacebookReels", kReelsOn, "https://web.facebook.com/reels", kTop, Verdict::Redirect,
                     "https://www.facebook.com/"},
        EvaluateCase{"FacebookReelSwitchOff", "{}", "https://www.facebook.com/reel/123", kTop, Verdict::Allow},
        EvaluateCase{"InstagramReels", kReelsOn, "https://www.instagram.com/reels/xyz/", kTop, Verdict::Redirect,
                     "https://www.instagram.com/"},
        EvaluateCase{"InstagramProfileAllowed", kReelsOn, "https://www.instagram.com/reelsmaker/", kTop,
                     Verdict::Allow},
        EvaluateCase{"BlockedSiteBeforeShorts", R"({"blocked_sites": ["youtube.com"],
                         "blocked_reels": {"youtube_shorts": true}})",
                     "https://www.youtube.com/shorts/abc", kTop, Verdict::Block},
        EvaluateCase{"GoogleSearchRewritten", "{}", "https://www.google.com/search?q=cats", kTop, Verdict::Redirect,
                     "https://www.google.com/search?q=cats&safe=active", true},
        EvaluateCase{"GoogleSearchInFrame", "{}", "https://www.google.com/search?q=cats", kFrame, Verdict::Allow},
        EvaluateCase{"GoogleSearchAlreadySafe", "{}", "https://www.google.com/search?q=cats&safe=active", kTop,
                     Verdict::Allow},
        EvaluateCase{"GoogleSearchWithSafeSearchOff", R"({"safe_search": false})",
                     "https://www.google.com/search?q=cats", kTop, Verdict::Allow}),
    [](const auto& info) { return info.param.name; });

constexpr const char* kBlocked127005 = R"({"blocked_sites": ["127.0.0.5"]})";

// An IPv6 address that carries an IPv4 address reaches that IPv4 host (a dual-stack socket,
// a NAT64 translator), so an IP entry must stop it in every spelling a URL can hold.
INSTANTIATE_TEST_SUITE_P(
    Ipv4InEveryForm, EvaluateTest,
    ::testing::Values(
        EvaluateCase{"DottedIpv4", kBlocked127005, "http://127.0.0.5/", kTop, Verdict::Block},
        EvaluateCase{"Ipv4MappedDotted", kBlocked127005, "http://[::ffff:127.0.0.5]/", kTop, Verdict::Block},
        EvaluateCase{"Ipv4MappedHex", kBlocked127005, "http://[::ffff:7f00:5]/", kTop, Verdict::Block},
        EvaluateCase{"Ipv4MappedUpperCase", kBlocked127005, "http://[::FFFF:7F00:0005]/", kTop, Verdict::Block},
        EvaluateCase{"Ipv4MappedExpandedZeros", kBlocked127005, "http://[0000:0000:0000:0000:0000:ffff:7f00:0005]/",
                     kTop, Verdict::Block},
        EvaluateCase{"Ipv4MappedPartlyCompressed", kBlocked127005, "http://[0:0::0:ffff:127.0.0.5]/", kTop,
                     Verdict::Block},
        EvaluateCase{"Ipv4MappedWithPortAndUserInfo", kBlocked127005, "http://u:p@[::ffff:127.0.0.5]:8080/x", kTop,
                     Verdict::Block},
        EvaluateCase{"Ipv4MappedInFrameCancelled", kBlocked127005, "http://[::ffff:7f00:5]/", kFrame,
                     Verdict::Cancel},
        EvaluateCase{"Ipv4MappedOverWebSocket", kBlocked127005, "ws://[::ffff:127.0.0.5]/", kFrame, Verdict::Cancel},
        EvaluateCase{"Ipv4Compatible", kBlocked127005, "http://[::127.0.0.5]/", kTop, Verdict::Block},
        EvaluateCase{"Ipv4CompatibleHex", kBlocked127005, "http://[::7f00:5]/", kTop, Verdict::Block},
        EvaluateCase{"Nat64WellKnownPrefix", kBlocked127005, "http://[64:ff9b::7f00:5]/", kTop, Verdict::Block},
        EvaluateCase{"Nat64Dotted", kBlocked127005, "http://[64:FF9B:0:0:0:0:127.0.0.5]/", kTop, Verdict::Block},
        EvaluateCase{"DecimalNumber", kBlocked127005, "http://2130706437/", kTop, Verdict::Block},
        EvaluateCase{"HexParts", kBlocked127005, "http://0x7f.0.0.5/", kTop, Verdict::Block},
        EvaluateCase{"OctalParts", kBlocked127005, "http://0177.0.0.5/", kTop, Verdict::Block},
        EvaluateCase{"ShortForm", kBlocked127005, "http://127.5/", kTop, Verdict::Block},
        EvaluateCase{"EntryWrittenAsMappedAddress", R"({"blocked_sites": ["[::ffff:127.0.0.5]"]})",
                     "http://127.0.0.5/", kTop, Verdict::Block},
        EvaluateCase{"Ipv6EntryInAnotherSpelling", R"({"blocked_sites": ["[2001:DB8:0:0:0:0:0:1]"]})",
                     "http://[2001:db8::0001]/", kTop, Verdict::Block},
        EvaluateCase{"AnotherIpv4Allowed", kBlocked127005, "http://[::ffff:127.0.0.6]/", kTop, Verdict::Allow},
        EvaluateCase{"OtherPrefixIsAnotherHost", kBlocked127005, "http://[1::ffff:7f00:5]/", kTop, Verdict::Allow},
        EvaluateCase{"Ipv6LoopbackIsNotAnIpv4Address", R"({"blocked_sites": ["0.0.0.1"]})", "http://[::1]/", kTop,
                     Verdict::Allow},
        EvaluateCase{"TooManyPiecesCancelled", "{}", "http://[1:2:3:4:5:6:7:8:9]/", kTop, Verdict::Cancel},
        EvaluateCase{"TwoCompressionsCancelled", "{}", "http://[1::2::3]/", kTop, Verdict::Cancel},
        EvaluateCase{"LongPieceCancelled", "{}", "http://[::ffff:07f00:5]/", kTop, Verdict::Cancel},
        EvaluateCase{"Ipv4TailTooLateCancelled", "{}", "http://[1:2:3:4:5:6:7:127.0.0.5]/", kTop, Verdict::Cancel},
        EvaluateCase{"ShortIpv4TailCancelled", "{}", "http://[::ffff:127.5]/", kTop, Verdict::Cancel},
        EvaluateCase{"ZoneCancelled", "{}", "http://[fe80::1%25eth0]/", kTop, Verdict::Cancel}),
    [](const auto& info) { return info.param.name; });

// An allowed-sites-only policy that also blocks a subdomain of an allowed site. The rows expect
// the allowed entry to win there. Matching uses whole labels from the right end of the real host,
// so example.com.evil.test and evilexample.com are blocked. The allowed name in user info, before
// a backslash or in the path is blocked too. IP entries match their mapped IPv6 form.
constexpr const char* kOnlyExample =
    R"({"allowed_sites_only": true, "allowed_sites": ["example.com", "127.0.0.5"], "blocked_sites": ["ads.example.com"]})";
// Switch on with an empty list. Every web host, WebSocket included, is blocked or cancelled. The
// exact internal page, about:blank and data: in frames keep their usual verdicts.
constexpr const char* kOnlyNothing = R"({"allowed_sites_only": true, "allowed_sites": []})";
// Google allowed as well, so the rows show that a search on an allowed search site is still forced
// to safe search.
constexpr const char* kOnlyExampleAndGoogle = R"({"allowed_sites_only": true, "allowed_sites": ["example.com", "google.com"]})";

// With the switch on, the allowed list is the whole of the web a customer can reach.
INSTANTIATE_TEST_SUITE_P(
    AllowedSitesOnly, EvaluateTest,
    ::testing::Values(
        EvaluateCase{"AllowedSite", kOnlyExample, "https://example.com/a", kTop, Verdict::Allow},
        EvaluateCase{"AllowedSubdomain", kOnlyExample, "https://www.example.com/", kTop, Verdict::Allow},
        EvaluateCase{"AllowedSiteInFrame", kOnlyExample, "https://cdn.example.com/x", kFrame, Verdict::Allow},
        EvaluateCase{"AllowedBeatsBlockedSubdomain", kOnlyExample, "https://ads.example.com/", kTop, Verdict::Allow},
        EvaluateCase{"OtherSiteBlocked", kOnlyExample, "https://other.test/", kTop, Verdict::Block},
        EvaluateCase{"OtherSiteInFrameCancelled", kOnlyExample, "https://other.test/", kFrame, Verdict::Cancel},
        EvaluateCase{"AllowedNameAsSubdomainOfAnother", kOnlyExample, "https://example.com.evil.test/", kTop,
                     Verdict::Block},
        EvaluateCase{"AllowedNameAsSuffixOfALabel", kOnlyExample, "https://evilexample.com/", kTop, Verdict::Block},
        EvaluateCase{"AllowedNameInUserInfo", kOnlyExample, "https://example.com@evil.test/", kTop, Verdict::Block},
        EvaluateCase{"AllowedNameBeforeBackslash", kOnlyExample, "https://evil.test\\example.com/", kTop,
                     Verdict::Block},
        EvaluateCase{"AllowedNameInPath", kOnlyExample, "https://evil.test/example.com", kTop, Verdict::Block},
        EvaluateCase{"AllowedIpLiteral", kOnlyExample, "http://127.0.0.5:8080/", kTop, Verdict::Allow},
        EvaluateCase{"AllowedIpInMappedForm", kOnlyExample, "http://[::ffff:7f00:5]/", kTop, Verdict::Allow},
        EvaluateCase{"OtherIpLiteral", kOnlyExample, "http://127.0.0.1/", kTop, Verdict::Block},
        EvaluateCase{"OtherIpv6Literal", kOnlyExample, "http://[::1]/", kTop, Verdict::Block},
        EvaluateCase{"SearchBlocked", kOnlyExample, "https://www.google.com/search?q=cats", kTop, Verdict::Block},
        EvaluateCase{"SearchOnAnAllowedSearchSiteStillMadeSafe", kOnlyExampleAndGoogle,
                     "https://www.google.com/search?q=cats", kTop, Verdict::Redirect,
                     "https://www.google.com/search?q=cats&safe=active", true},
        EvaluateCase{"InternalPage", kOnlyNothing, HomeUrl(), kTop, Verdict::Allow},
        EvaluateCase{"InternalHostWithPortIsExternal", kOnlyNothing, std::string(kInternalOrigin) + ":443/home.html",
                     kTop, Verdict::Block},
        EvaluateCase{"AboutBlank", kOnlyNothing, "about:blank", kTop, Verdict::Allow},
        EvaluateCase{"DataAtTopStillCancelled", kOnlyNothing, "data:text/html,hi", kTop, Verdict::Cancel},
        EvaluateCase{"DataInFrame", kOnlyNothing, "data:text/html,hi", kFrame, Verdict::Allow},
        EvaluateCase{"EmptyListOpensNoSite", kOnlyNothing, "https://example.com/", kTop, Verdict::Block},
        EvaluateCase{"EmptyListOpensNoWebSocket", kOnlyNothing, "wss://example.com/", kFrame, Verdict::Cancel},
        EvaluateCase{"AppLinkKeepsItsOwnList", R"({"allowed_sites_only": true, "allowed_app_links": ["steam"]})",
                     "steam://run/730", kTop, Verdict::Allow},
        EvaluateCase{"TikTokBlockStillWins",
                     R"({"allowed_sites_only": true, "allowed_sites": ["tiktok.com"],
                         "blocked_reels": {"tiktok_block": true}})",
                     "https://www.tiktok.com/", kTop, Verdict::BlockShortVideo},
        EvaluateCase{"SwitchOffKeepsOtherSitesOpen", R"({"allowed_sites_only": false, "allowed_sites": ["example.com"]})",
                     "https://other.test/", kTop, Verdict::Allow},
        EvaluateCase{"SwitchOfWrongTypeIsOff", R"({"allowed_sites_only": "yes", "allowed_sites": ["example.com"]})",
                     "https://other.test/", kTop, Verdict::Allow}),
    [](const auto& info) { return info.param.name; });

// Runs the same URLs through the document and through a CompiledPolicy built from it. They cover a
// blocked site, a keyword hit, an allowed site whose path holds a keyword, a search rewrite and a
// plain allow.
TEST(CompiledPolicyTest, JudgesLikeItsDocument) {
    const nlohmann::json settings = nlohmann::json::parse(
        R"({"blocked_sites": ["site.example"], "blocked_keywords": ["sex"], "allowed_sites": ["ok.example"]})");
    const CompiledPolicy policy(settings);
    for (const char* url : {"https://site.example/", "https://a.example/?q=sex", "https://ok.example/sex",
                            "https://www.google.com/search?q=x", "https://a.example/"}) {
        // Both calls are top-level, so the search URL yields a Redirect on both paths and its
        // redirect URLs must match too.
        const Decision fromDocument = Evaluate(url, settings, true);
        const Decision fromPolicy = Evaluate(url, policy, true);
        // Streaming url names the failing URL, since one test loops over several.
        EXPECT_EQ(fromPolicy.verdict, fromDocument.verdict) << url;
        EXPECT_EQ(fromPolicy.redirectUrl, fromDocument.redirectUrl) << url;
    }
}

// A default-constructed policy has no lists, yet the Bing search still gets adlt=strict appended
// with fromSafeSearch set. Forced safe search therefore needs no setting to be present.
TEST(CompiledPolicyTest, EmptyPolicyStillForcesSafeSearch) {
    const CompiledPolicy policy;
    const Decision decision = Evaluate("https://www.bing.com/search?q=x", policy, true);
    EXPECT_EQ(decision.verdict, Verdict::Redirect);
    EXPECT_EQ(decision.redirectUrl, "https://www.bing.com/search?q=x&adlt=strict");
    EXPECT_TRUE(decision.fromSafeSearch);
}

}  // namespace
}  // namespace policy
