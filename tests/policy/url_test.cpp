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
        UrlCase{"HostWithPortOnlyIsStillAHost", "localhost:8080", true, "localhost", "", "8080", "", ""},
        UrlCase{"EverythingAtOnce", "HTTPS://user:pass@WWW.Example.COM.:8443/A/b?x=1#frag", true, "https",
                "www.example.com", "/A/b", "x=1", "frag"},
        UrlCase{"QueryAndFragmentWithoutPath", "https://example.org?q#f", true, "https", "example.org", "/", "q", "f"},
        UrlCase{"BareSchemeAndPath", "mailto:someone", true, "mailto", "", "someone", "", ""},
        UrlCase{"SpaceInScheme", "a b:c", false, "", "", "", "", ""},
        UrlCase{"LastAtSignCounts", "http://a@b@host.example/", true, "http", "host.example", "/", "", ""},
        UrlCase{"Ipv6WithPort", "http://[::1]:80/", true, "http", "[::1]", "/", "", ""},
        UrlCase{"OnlyDotsHostIsEmpty", "http://.../x", true, "http", "", "/x", "", ""},
        UrlCase{"AtSignInPathIsNotUserInfo", "https://a.example/@b.example", true, "https", "a.example",
                "/@b.example", "", ""},
        UrlCase{"BackslashEndsAWebAuthority", "http://blocked.example\\@allowed.example/", true, "http",
                "blocked.example", "\\@allowed.example/", "", ""},
        UrlCase{"BackslashKeptInOtherAuthorities", "custom://a\\@b.example/", true, "custom", "b.example", "/", "",
                ""},
        UrlCase{"PercentEncodingKept", "http://a%2Eexample/%41?%42", true, "http", "a%2eexample", "/%41", "%42",
                ""},
        UrlCase{"Empty", "", false, "", "", "", "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(RebuildUrlTest, KeepsSchemeHostPathAndFragmentButNotUserInfoOrPort) {
    const ParsedUrl url = ParseUrl("https://me:pw@www.google.com:8443/search?q=cats#top");
    EXPECT_EQ(RebuildUrl(url, "q=cats&safe=active"), "https://www.google.com/search?q=cats&safe=active#top");
    EXPECT_EQ(RebuildUrl(url, ""), "https://www.google.com/search#top");
    EXPECT_EQ(RebuildUrl(ParseUrl("http://[::1]:80/"), "a=1"), "http://[::1]/?a=1");
}

struct PrefixCase {
    const char* name;
    const char* path;
    const char* prefix;
    bool expected;
};

class PathHasPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PathHasPrefixTest, MatchesWholeSegments) {
    EXPECT_EQ(PathHasPrefix(GetParam().path, GetParam().prefix), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathHasPrefixTest,
                         ::testing::Values(PrefixCase{"SegmentAnyCase", "/Shorts/abc", "/shorts", true},
                                           PrefixCase{"Exact", "/shorts", "/shorts", true},
                                           PrefixCase{"LongerWord", "/shortsx", "/shorts", false},
                                           PrefixCase{"FollowedByQueryMark", "/reel?x=1", "/reel", true},
                                           PrefixCase{"ReelsIsNotReel", "/reels/1", "/reel", false},
                                           PrefixCase{"ShorterPath", "/sh", "/shorts", false},
                                           PrefixCase{"NotAtStart", "/watch/shorts/1", "/shorts", false}),
                         [](const auto& info) { return info.param.name; });

struct VideoCase {
    const char* name;
    const char* url;
    bool expected;
};

class IsVideoFileUrlTest : public ::testing::TestWithParam<VideoCase> {};

TEST_P(IsVideoFileUrlTest, JudgesTheTextBeforeQueryAndFragment) {
    EXPECT_EQ(IsVideoFileUrl(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsVideoFileUrlTest,
    ::testing::Values(VideoCase{"UpperCaseWithQuery", "https://cdn.example/Clip.MP4?token=1", true},
                      VideoCase{"EndingOnlyInFragment", "https://a.example/page#clip.mp4", false},
                      VideoCase{"EndingOnlyInQuery", "https://a.example/watch?f=clip.mkv", false},
                      VideoCase{"Playlist", "https://a.example/live/index.m3u8", true},
                      VideoCase{"TransportStream", "https://a.example/seg-001.ts#t=1", true},
                      VideoCase{"Mpeg", "https://a.example/old.mpeg", true},
                      VideoCase{"TypeScriptLooksAlike", "https://a.example/app.tsx", false},
                      VideoCase{"EndingWithoutDot", "https://a.example/mp4", false},
                      VideoCase{"Empty", "", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace policy
