#include "policy/safe_search.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace policy {
namespace {

struct SafeCase {
    const char* name;
    const char* url;
    const char* rewritten;
};

class SafeSearchUrlTest : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafeSearchUrlTest, ForcesTheStrictModeOfKnownSearches) {
    EXPECT_EQ(SafeSearchUrl(ParseUrl(GetParam().url)), GetParam().rewritten);
}

INSTANTIATE_TEST_SUITE_P(
    Google, SafeSearchUrlTest,
    ::testing::Values(
        SafeCase{"SafeOffMovedLastAndForced", "https://www.google.com/search?q=cats&safe=off&hl=en",
                 "https://www.google.com/search?q=cats&hl=en&safe=active"},
        SafeCase{"AlreadyActive", "https://www.google.com/search?q=cats&safe=active", ""},
        SafeCase{"FirstOccurrenceDecides", "https://www.google.com/search?safe=off&safe=active",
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

struct GoogleHostCase {
    const char* name;
    const char* host;
    bool google;
};

class IsGoogleHostTest : public ::testing::TestWithParam<GoogleHostCase> {};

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

TEST(YouTubeFilterPatternsTest, CoverTheYouTubeHostsInOrder) {
    const std::array<std::string, 5> expected = {"*://*.youtube.com/*", "*://youtube.com/*",
                                                 "*://youtubei.googleapis.com/*", "*://youtube.googleapis.com/*",
                                                 "*://*.youtube-nocookie.com/*"};
    EXPECT_EQ(YouTubeFilterPatterns(), expected);
    EXPECT_EQ(std::string(kYouTubeRestrictHeader) + ": " + std::string(kYouTubeRestrictValue),
              "YouTube-Restrict: Strict");
}

struct SearchCase {
    const char* name;
    const char* settings;
    const char* text;
    const char* hl;
    const char* gl;
    const char* url;
};

class SearchUrlTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchUrlTest, BuildsAGoogleSearch) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(SearchUrl(c.text, nlohmann::json::parse(c.settings), c.hl, c.gl), c.url);
}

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
