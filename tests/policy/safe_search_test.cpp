/*
 * Pins down the safe-search rewrite and its helpers. SafeSearchUrl takes a parsed URL of a known
 * search and returns it with that engine's strict parameter forced and placed last. It returns an
 * empty string when the URL is no search or is already strict. CarriesForcedSafeSearch says
 * whether a URL string already holds only the forced value. The host predicates, the YouTube
 * restrict header constants and SearchUrl, which builds a Google search from typed text, are
 * checked on their own cases.
 */
#include "policy/safe_search.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace policy {
namespace {

struct SafeCase {
    const char* name;
    const char* url;
    // Empty when no rewrite is expected, because the URL is no recognised search or every
    // occurrence already says the forced value.
    const char* rewritten;
};

class SafeSearchUrlTest : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafeSearchUrlTest, ForcesTheStrictModeOfKnownSearches) {
    EXPECT_EQ(SafeSearchUrl(ParseUrl(GetParam().url)), GetParam().rewritten);
}

// Google counts as a search on the paths /search, /images, /imghp and /searchbyimage, matched
// exactly and case-sensitively. The rewrite drops the port and user info, keeps the fragment,
// removes every safe occurrence and appends safe=active.
INSTANTIATE_TEST_SUITE_P(
    Google, SafeSearchUrlTest,
    ::testing::Values(
        SafeCase{"SafeOffMovedLastAndForced", "https://www.google.com/search?q=cats&safe=off&hl=en",
                 "https://www.google.com/search?q=cats&hl=en&safe=active"},
        SafeCase{"AlreadyActive", "https://www.google.com/search?q=cats&safe=active", ""},
        SafeCase{"OffBeforeActive", "https://www.google.com/search?safe=off&safe=active",
                 "https://www.google.com/search?safe=active"},
        SafeCase{"Images", "https://www.google.com/images", "https://www.google.com/images?safe=active"},
        SafeCase{"ImageHome", "https://google.com/imghp?hl=en", "https://google.com/imghp?hl=en&safe=active"},
        SafeCase{"ImageFileIsNoSearch", "https://www.google.com/images/branding/logo.png", ""},
        SafeCase{"SearchByImage", "https://www.google.com/searchbyimage?x=1",
                 "https://www.google.com/searchbyimage?x=1&safe=active"},
        SafeCase{"CountryDomain", "https://www.google.co.uk/search?q=a", "https://www.google.co.uk/search?q=a&safe=active"},
        SafeCase{"PortAndUserInfoDropped", "https://me:pw@www.google.com:8443/search?q=a#top",
                 "https://www.google.com/search?q=a&safe=active#top"},
        SafeCase{"MailSubdomainIsNoSearch", "https://mail.google.com/search?q=a", ""},
        SafeCase{"HomePageIsNoSearch", "https://www.google.com/", ""},
        SafeCase{"PathCaseMatters", "https://www.google.com/Search?q=a", ""}),
    [](const auto& info) { return info.param.name; });

// Each engine forces its own pair: Bing adlt=strict on /search and /images/search, DuckDuckGo kp=1
// only when a q value is non-empty, and Yahoo vm=r on its search hosts. Home pages, mail hosts and
// a look-alike domain give no rewrite.
INSTANTIATE_TEST_SUITE_P(
    OtherEngines, SafeSearchUrlTest,
    ::testing::Values(
        SafeCase{"BingSearch", "https://www.bing.com/search?q=a", "https://www.bing.com/search?q=a&adlt=strict"},
        SafeCase{"BingImageSearch", "https://www.bing.com/images/search?q=a&adlt=off",
                 "https://www.bing.com/images/search?q=a&adlt=strict"},
        SafeCase{"BingHome", "https://www.bing.com/", ""},
        SafeCase{"DuckDuckGoSearch", "https://duckduckgo.com/?q=a&kp=-2", "https://duckduckgo.com/?q=a&kp=1"},
        SafeCase{"DuckDuckGoHome", "https://duckduckgo.com/", ""},
        SafeCase{"DuckDuckGoEmptyQ", "https://duckduckgo.com/?q=", ""},
        SafeCase{"DuckDuckGoAlreadyStrict", "https://html.duckduckgo.com/html?q=a&kp=1", ""},
        SafeCase{"YahooSearch", "https://search.yahoo.com/search?p=a", "https://search.yahoo.com/search?p=a&vm=r"},
        SafeCase{"YahooAlreadyRestricted", "https://uk.search.yahoo.com/search?p=a&vm=r", ""},
        SafeCase{"YahooMailIsNoSearch", "https://mail.yahoo.com/search?p=a", ""},
        SafeCase{"LookAlikeDomain", "https://notbing.com/search?q=a", ""}),
    [](const auto& info) { return info.param.name; });

// Whichever occurrence a search engine honours, and however its name is encoded, no
// occurrence may say anything but the forced value.
INSTANTIATE_TEST_SUITE_P(
    RepeatedAndEncoded, SafeSearchUrlTest,
    ::testing::Values(
        SafeCase{"GoogleOffAfterActive", "https://www.google.com/search?q=x&safe=active&safe=off",
                 "https://www.google.com/search?q=x&safe=active"},
        SafeCase{"GoogleEncodedNameOff", "https://www.google.com/search?q=x&saf%65=off",
                 "https://www.google.com/search?q=x&safe=active"},
        SafeCase{"GoogleEncodedNameActiveThenPlainOff", "https://www.google.com/search?saf%65=active&q=x&safe=off",
                 "https://www.google.com/search?q=x&safe=active"},
        SafeCase{"GoogleEmptyOccurrence", "https://www.google.com/search?q=x&safe&safe=active",
                 "https://www.google.com/search?q=x&safe=active"},
        SafeCase{"GoogleEveryOccurrenceActive", "https://www.google.com/search?safe=active&q=x&safe=active", ""},
        SafeCase{"GoogleEncodedActiveValue", "https://www.google.com/search?q=x&safe=%61ctive", ""},
        SafeCase{"GoogleOtherCaseNameIsAnotherParameter", "https://www.google.com/search?q=x&safe=active&SAFE=off",
                 ""},
        SafeCase{"BingOffAfterStrict", "https://www.bing.com/search?q=a&adlt=strict&adlt=off",
                 "https://www.bing.com/search?q=a&adlt=strict"},
        SafeCase{"BingEncodedName", "https://www.bing.com/search?q=a&%61dlt=off",
                 "https://www.bing.com/search?q=a&adlt=strict"},
        SafeCase{"DuckDuckGoOffAfterStrict", "https://duckduckgo.com/?q=a&kp=1&kp=-2", "https://duckduckgo.com/?q=a&kp=1"},
        SafeCase{"DuckDuckGoEncodedQuery", "https://duckduckgo.com/?%71=a&kp=-2", "https://duckduckgo.com/?%71=a&kp=1"},
        SafeCase{"DuckDuckGoQueryInSecondOccurrence", "https://duckduckgo.com/?q=&q=a",
                 "https://duckduckgo.com/?q=&q=a&kp=1"},
        SafeCase{"YahooEncodedName", "https://search.yahoo.com/search?p=a&v%6D=p",
                 "https://search.yahoo.com/search?p=a&vm=r"},
        SafeCase{"YahooRestrictedThenNot", "https://search.yahoo.com/search?vm=r&p=a&vm=p",
                 "https://search.yahoo.com/search?p=a&vm=r"}),
    [](const auto& info) { return info.param.name; });

struct CarriesCase {
    const char* name;
    const char* url;
    bool carries;
};

class CarriesForcedSafeSearchTest : public ::testing::TestWithParam<CarriesCase> {};

// True only when the parameter occurs at all and every occurrence, read by decoded name and value,
// equals the forced value; a name in another case is a different parameter, and an unparseable or
// non-search URL gives false.
TEST_P(CarriesForcedSafeSearchTest, OnlyWhenEveryOccurrenceHasTheForcedValue) {
    EXPECT_EQ(CarriesForcedSafeSearch(GetParam().url), GetParam().carries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarriesForcedSafeSearchTest,
    ::testing::Values(CarriesCase{"Active", "https://www.google.com/search?q=x&safe=active", true},
                      CarriesCase{"ActiveTwice", "https://www.google.com/search?safe=active&q=x&safe=active", true},
                      CarriesCase{"ActiveThenOff", "https://www.google.com/search?q=x&safe=active&safe=off", false},
                      CarriesCase{"EncodedOffAfterActive", "https://www.google.com/search?safe=active&saf%65=off",
                                  false},
                      CarriesCase{"Missing", "https://www.google.com/search?q=x", false},
                      CarriesCase{"BingStrict", "https://www.bing.com/search?q=a&adlt=strict", true},
                      CarriesCase{"DuckDuckGoStrict", "https://duckduckgo.com/?q=a&kp=1", true},
                      CarriesCase{"YahooOff", "https://search.yahoo.com/search?p=a&vm=p", false},
                      CarriesCase{"NoSearch", "https://example.com/?safe=active", false},
                      CarriesCase{"Unparseable", "safe=active", false}),
    [](const auto& info) { return info.param.name; });

// The tab's loop guard may let a search through only when it already carries the forced
// value; a rewrite must therefore produce such a URL, and a URL that needs no rewrite is one.
TEST(CarriesForcedSafeSearchTest, AgreesWithTheRewrite) {
    // The list mixes URLs that need a rewrite with one already forced, so both branches below run.
    for (const char* url : {"https://www.google.com/search?q=x&safe=active&safe=off",
                            "https://www.google.com/search?q=x&saf%65=off", "https://www.google.com/images",
                            "https://www.bing.com/images/search?q=a&adlt=off&%61dlt=off",
                            "https://duckduckgo.com/?q=&%71=a&kp=-2", "https://search.yahoo.com/search?p=a",
                            "https://www.google.com/search?q=x&safe=active"}) {
        const std::string rewritten = SafeSearchUrl(ParseUrl(url));
        // No rewrite means the URL must already carry the forced value.
        if (rewritten.empty()) {
            EXPECT_TRUE(CarriesForcedSafeSearch(url)) << url;
        } else {
            // A rewrite must start from a URL without the value, end at one that carries it, and
            // leave nothing more to rewrite when applied again.
            EXPECT_FALSE(CarriesForcedSafeSearch(url)) << url;
            EXPECT_TRUE(CarriesForcedSafeSearch(rewritten)) << rewritten;
            EXPECT_EQ(SafeSearchUrl(ParseUrl(rewritten)), "") << rewritten;
        }
    }
}

struct GoogleHostCase {
    const char* name;
    const char* host;
    bool google;
};

class IsGoogleHostTest : public ::testing::TestWithParam<GoogleHostCase> {};

// Google hosts are google followed by at least one more label, with at most one leading www; other
// subdomains, a bare google and names that merely begin with google are not.
TEST_P(IsGoogleHostTest, GoogleWithASuffixOptionallyAfterWww) {
    EXPECT_EQ(IsGoogleHost(GetParam().host), GetParam().google);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsGoogleHostTest,
                         ::testing::Values(GoogleHostCase{"Com", "google.com", true},
                                           GoogleHostCase{"WwwCountry", "www.google.com.eg", true},
                                           GoogleHostCase{"AnySuffix", "google.example", true},
                                           GoogleHostCase{"GoogleAlone", "google", false},
                                           GoogleHostCase{"WwwGoogleAlone", "www.google", false},
                                           GoogleHostCase{"ImagesSubdomain", "images.google.com", false},
                                           GoogleHostCase{"TwoWww", "www.www.google.com", false},
                                           GoogleHostCase{"LookAlike", "googlex.com", false},
                                           GoogleHostCase{"Empty", "", false}),
                         [](const auto& info) { return info.param.name; });

struct YouTubeHostCase {
    const char* name;
    const char* host;
    bool youtube;
};

class IsYouTubeHostTest : public ::testing::TestWithParam<YouTubeHostCase> {};

TEST_P(IsYouTubeHostTest, MainAndNoCookieDomainsAndTheTwoApiHosts) {
    EXPECT_EQ(IsYouTubeHost(GetParam().host), GetParam().youtube);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsYouTubeHostTest,
                         ::testing::Values(YouTubeHostCase{"MainDomain", "youtube.com", true},
                                           YouTubeHostCase{"MobileSubdomain", "m.youtube.com", true},
                                           YouTubeHostCase{"NoCookieSubdomain", "www.youtube-nocookie.com", true},
                                           YouTubeHostCase{"ClientApi", "youtubei.googleapis.com", true},
                                           YouTubeHostCase{"DataApi", "youtube.googleapis.com", true},
                                           YouTubeHostCase{"ApiSubdomain", "x.youtubei.googleapis.com", false},
                                           YouTubeHostCase{"OtherApi", "www.googleapis.com", false},
                                           YouTubeHostCase{"LookAlike", "notyoutube.com", false},
                                           YouTubeHostCase{"ShortLinkDomain", "youtu.be", false}),
                         [](const auto& info) { return info.param.name; });

TEST(YouTubeRestrictTest, TheHeaderAsksForTheStrictMode) {
    // The header name and value joined as an HTTP header line.
    EXPECT_EQ(std::string(kYouTubeRestrictHeader) + ": " + std::string(kYouTubeRestrictValue),
              "YouTube-Restrict: Strict");
}

struct SearchCase {
    const char* name;
    const char* settings;
    const char* text;
    // hl and gl are copied into the query under those names, after encoding.
    const char* hl;
    const char* gl;
    const char* url;
};

class SearchUrlTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchUrlTest, BuildsAGoogleSearch) {
    const SearchCase& c = GetParam();
    // SearchUrl reads safe_search from the settings JSON to decide whether safe=active is
    // appended.
    EXPECT_EQ(SearchUrl(c.text, nlohmann::json::parse(c.settings), c.hl, c.gl), c.url);
}

// The text is form-encoded: spaces become +, & and = become %26 and %3D, and UTF-8 bytes are
// percent-encoded one by one. gl is encoded too, so us&safe=off cannot add a parameter. An empty
// gl still leaves gl= in place, and safe=active is appended unless safe_search is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchUrlTest,
    ::testing::Values(
        SearchCase{"SafeSearchMissingCountsAsOn", "{}", "Cats And Dogs", "en", "eg",
                   "https://www.google.com/search?q=Cats+And+Dogs&hl=en&gl=eg&safe=active"},
        SearchCase{"SafeSearchOff", R"({"safe_search": false})", "a&b=c", "ar", "sa",
                   "https://www.google.com/search?q=a%26b%3Dc&hl=ar&gl=sa"},
        SearchCase{"Utf8Text", R"({"safe_search": true})", "\xD9\x82\xD8\xB7", "ar", "",
                   "https://www.google.com/search?q=%D9%82%D8%B7&hl=ar&gl=&safe=active"},
        SearchCase{"MalformedCountryCannotAddParameters", "{}", "x", "en", "us&safe=off",
                   "https://www.google.com/search?q=x&hl=en&gl=us%26safe%3Doff&safe=active"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace policy
