#include "policy/host_match.h"

#include <gtest/gtest.h>

namespace policy {
namespace {

struct EntryCase {
    const char* name;
    const char* entry;
    const char* key;
};

class NormaliseSiteEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NormaliseSiteEntryTest, GivesTheBareHostKey) {
    EXPECT_EQ(NormaliseSiteEntry(GetParam().entry), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseSiteEntryTest,
    ::testing::Values(EntryCase{"PaddedWwwWithPath", "  WWW.Example.com/path \r\n", "example.com"},
                      EntryCase{"Wildcard", "*.example.com", "example.com"},
                      EntryCase{"WwwThenWildcard", "www.*.example.com", "example.com"},
                      EntryCase{"SchemeAndPort", "https://sub.example.com:8080", "sub.example.com"},
                      EntryCase{"BareWord", "localhost", "localhost"},
                      EntryCase{"Empty", "", ""}, EntryCase{"OnlyWhiteSpace", " \t ", ""},
                      EntryCase{"ShortEntry", "ab", "ab"},
                      EntryCase{"TrailingDot", "Example.COM.", "example.com"},
                      EntryCase{"UserInfo", "http://user:pw@site.example/", "site.example"},
                      EntryCase{"QueryOnly", "site.example?x=1", "site.example"},
                      EntryCase{"OnlyOneWwwRemoved", "www.www.example.com", "www.example.com"},
                      EntryCase{"WildcardThenWwwKept", "*.www.example.com", "www.example.com"},
                      EntryCase{"ColonWithoutSlashesIsAHostAndPort", "mailto:x", "mailto"},
                      EntryCase{"UnparseableWithSeparator", "bad scheme://x", ""},
                      EntryCase{"Ipv6", "[::1]:8080", "[::1]"},
                      EntryCase{"Cyrillic", "пример.рф", "xn--e1afmkfd.xn--p1ai"},
                      EntryCase{"CyrillicCapitalsWithWww", " WWW.ПРИМЕР.РФ/путь ", "xn--e1afmkfd.xn--p1ai"},
                      EntryCase{"ArabicUrl", "https://مثال.إختبار/صفحة", "xn--mgbh0fb.xn--kgbechtv"},
                      EntryCase{"WildcardInternational", "*.пример.рф", "xn--e1afmkfd.xn--p1ai"},
                      EntryCase{"PunycodeKept", "XN--E1AFMKFD.xn--p1ai", "xn--e1afmkfd.xn--p1ai"},
                      EntryCase{"FullWidthDots", "site\xEF\xBC\x8E" "example", "site.example"},
                      EntryCase{"NumericIpv4", "2130706433", "127.0.0.1"},
                      EntryCase{"SpaceInHost", "bad site.example", ""},
                      EntryCase{"NoIdnaForm", "\xF0\x9F\x98\x80.example", ""}),
    [](const auto& info) { return info.param.name; });

struct WarningCase {
    const char* name;
    const char* entry;
    const char* warningPart;  // "" when the entry is fine
};

class SiteEntryWarningTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(SiteEntryWarningTest, NamesWhatKeepsAnEntryFromEverMatching) {
    const std::string warning = SiteEntryWarning(GetParam().entry);
    const std::string part = GetParam().warningPart;
    if (part.empty()) {
        EXPECT_EQ(warning, "");
    } else {
        EXPECT_NE(warning.find(part), std::string::npos) << warning;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiteEntryWarningTest,
    ::testing::Values(WarningCase{"PlainHost", "site.example", ""},
                      WarningCase{"UrlWithPath", "https://www.site.example/x", ""},
                      WarningCase{"Wildcard", "*.site.example", ""},
                      WarningCase{"International", "пример.рф", ""},
                      WarningCase{"LeadingDot", ".site.example", "dot"},
                      WarningCase{"LeadingDotAfterWww", "www..site.example", "dot"},
                      WarningCase{"Empty", "", "no host"},
                      WarningCase{"OnlySpaces", "   ", "no host"},
                      WarningCase{"SchemeWithoutHost", "https://", "no host"},
                      WarningCase{"OnlyDots", "...", "no host"},
                      WarningCase{"SpaceInHost", "bad site.example", "space"},
                      WarningCase{"NoIdnaForm", "\xF0\x9F\x98\x80.example", "IDNA"},
                      WarningCase{"BrokenUtf8", "caf\xC3.example", "IDNA"}),
    [](const auto& info) { return info.param.name; });

struct MatchCase {
    const char* name;
    const char* host;
    const char* domain;
    bool expected;
};

class HostMatchesTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(HostMatchesTest, CoversTheDomainAndItsSubdomains) {
    EXPECT_EQ(HostMatches(GetParam().host, GetParam().domain), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostMatchesTest,
                         ::testing::Values(MatchCase{"Same", "site.example", "site.example", true},
                                           MatchCase{"Subdomain", "m.site.example", "site.example", true},
                                           MatchCase{"DeepSubdomain", "a.b.site.example", "site.example", true},
                                           MatchCase{"ParentOfDomain", "site.example", "m.site.example", false},
                                           MatchCase{"SameEnding", "mysite.example", "site.example", false},
                                           MatchCase{"EmptyHost", "", "site.example", false},
                                           MatchCase{"EmptyDomain", "site.example", "", false},
                                           MatchCase{"BothEmpty", "", "", false},
                                           MatchCase{"DomainAsPrefix", "site.example.org", "site.example", false},
                                           MatchCase{"CaseIsExact", "SITE.example", "site.example", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace policy
