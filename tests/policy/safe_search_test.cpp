#include "policy/safe_search.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace policy
