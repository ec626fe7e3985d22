#include "policy/url.h"

#include <gtest/gtest.h>

namespace policy {
namespace {

struct UrlCase {
    const char* name;
    const char* text;
    bool valid;
    const char* scheme;
    const char* host;
    const char* path;
    const char* query;
    const char* fragment;
};

class ParseUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrlTest, SplitsIntoItsPieces) {
    const UrlCase& c = GetParam();
    ParsedUrl url = ParseUrl(c.text);
    EXPECT_EQ(url.valid, c.valid);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.query, c.query);
    EXPECT_EQ(url.fragment, c.fragment);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUrlTest,
    ::testing::Values(
        UrlCase{"Plain", "https://example.com/a/b?x=1#top", true, "https", "example.com", "/a/b", "x=1", "top"},
        UrlCase{"CaseFoldsSchemeAndHostOnly", "HTTPS://WWW.Example.COM/Path?Q=A", true, "https", "www.example.com",
                "/Path", "Q=A", ""},
        UrlCase{"UserInfoPortAndTrailingDots", "http://user:pw@a@Host.example..:8080/p", true, "http",
                "host.example", "/p", "", ""},
        UrlCase{"QueryWithoutPath", "http://a.example?q=1", true, "http", "a.example", "/", "q=1", ""},
        UrlCase{"FragmentBeforeQueryMark", "http://a.example/p#f?not-query", true, "http", "a.example", "/p", "",
                "f?not-query"},
        UrlCase{"BracketedIpv6KeepsBrackets", "http://[::1]:8080/x", true, "http", "[::1]", "/x", "", ""},
        UrlCase{"UnclosedBracketTakesWholeAuthority", "http://[::1:80/x", true, "http", "[::1:80", "/x", "", ""},
        UrlCase{"NoAuthority", "mailto:someone@example.com", true, "mailto", "", "someone@example.com", "", ""},
        UrlCase{"AboutBlank", "about:blank", true, "about", "", "blank", "", ""},
        UrlCase{"EmptyAuthority", "file:///etc/hosts", true, "file", "", "/etc/hosts", "", ""},
        UrlCase{"NonAsciiHostUnchanged", "https://مثال.إختبار/ü", true, "https", "مثال.إختبار", "/ü", "", ""},
        UrlCase{"NoColon", "example.com/path", false, "", "", "", "", ""},
        UrlCase{"ColonFirst", ":foo", false, "", "", "", "", ""},
        UrlCase{"BadSchemeCharacter", "ht tp://a/", false, "", "", "", "", ""},
        UrlCase{"HostWithPortOnlyIsStillAHost", "localhost:8080", true, "localhost", "", "8080", "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace policy
