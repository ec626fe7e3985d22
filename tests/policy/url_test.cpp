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
        UrlCase{"UnclosedBracketTakesWholeAuthority", "custom://[::1:80/x", true, "custom", "[::1:80", "/x", "", ""},
        UrlCase{"UnclosedBracketInWebUrlIsInvalid", "http://[::1:80/x", false, "", "", "", "", ""},
        UrlCase{"NoAuthority", "mailto:someone@example.com", true, "mailto", "", "someone@example.com", "", ""},
        UrlCase{"AboutBlank", "about:blank", true, "about", "", "blank", "", ""},
        UrlCase{"EmptyAuthority", "file:///etc/hosts", true, "file", "", "/etc/hosts", "", ""},
        UrlCase{"NonAsciiWebHostInItsAsciiForm", "https://مثال.إختبار/ü", true, "https", "xn--mgbh0fb.xn--kgbechtv",
                "/ü", "", ""},
        UrlCase{"NonAsciiHostOfOtherSchemeUnchanged", "custom://مثال.إختبار/ü", true, "custom", "مثال.إختبار", "/ü", "",
                ""},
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
        UrlCase{"Ipv6InTheEnginesForm", "http://[2001:0DB8:0000:0000:0001:0000:0000:0001]/", true, "http",
                "[2001:db8::1:0:0:1]", "/", "", ""},
        UrlCase{"Ipv6SingleZeroPieceNotCompressed", "http://[1:0:2:3:4:5:6:7]/", true, "http", "[1:0:2:3:4:5:6:7]",
                "/", "", ""},
        UrlCase{"Ipv6AllZeros", "http://[0:0:0:0:0:0:0:0]/", true, "http", "[::]", "/", "", ""},
        UrlCase{"Ipv6DottedTailOfAnotherPrefix", "http://[2001:db8::1.2.3.4]/", true, "http", "[2001:db8::102:304]",
                "/", "", ""},
        UrlCase{"Ipv4MappedIsItsIpv4Address", "https://[::FFFF:7F00:5]:8443/a", true, "https", "127.0.0.5", "/a", "",
                ""},
        UrlCase{"Nat64IsItsIpv4Address", "ws://[64:ff9b::c000:221]/", true, "ws", "192.0.2.33", "/", "", ""},
        UrlCase{"Ipv6WithALetterIsInvalid", "http://[::g]/", false, "", "", "", "", ""},
        UrlCase{"OnlyDotsWebHostIsInvalid", "http://.../x", false, "", "", "", "", ""},
        UrlCase{"OnlyDotsHostIsEmpty", "custom://.../x", true, "custom", "", "/x", "", ""},
        UrlCase{"OnlyDotsAfterUserInfoIsInvalid", "http://[@.:1]", false, "", "", "", "", ""},
        UrlCase{"AtSignInPathIsNotUserInfo", "https://a.example/@b.example", true, "https", "a.example",
                "/@b.example", "", ""},
        UrlCase{"BackslashEndsAWebAuthority", "http://blocked.example\\@allowed.example/", true, "http",
                "blocked.example", "\\@allowed.example/", "", ""},
        UrlCase{"BackslashKeptInOtherAuthorities", "custom://a\\@b.example/", true, "custom", "b.example", "/", "",
                ""},
        UrlCase{"WebHostDecodedPathAndQueryKept", "http://a%2Eexample/%41?%42", true, "http", "a.example", "/%41", "%42",
                ""},
        UrlCase{"PercentEncodingKeptInOtherHosts", "custom://a%2Eexample/%41?%42", true, "custom", "a%2eexample", "/%41",
                "%42", ""},
        UrlCase{"WebUrlWithoutSlashes", "https:site.example?q", true, "https", "site.example", "/", "q", ""},
        UrlCase{"TabsAndNewlinesRemoved", "ht\ttps://a.exa\nmple/p\r/q", true, "https", "a.example", "/p/q", "", ""},
        UrlCase{"EmptyWebHostIsInvalid", "https:///", false, "", "", "", "", ""},
        UrlCase{"Empty", "", false, "", "", "", "", ""}),
    [](const auto& info) { return info.param.name; });

// Rows of the WHATWG URL test data (urltestdata.json, web-platform-tests), for the host the
// engine reads out of an absolute URL: the "hostname" of each row, or failure.
struct WhatwgHostCase {
    const char* name;
    const char* input;
    const char* hostname;  // nullptr: the URL fails to parse
};

class WhatwgHostTest : public ::testing::TestWithParam<WhatwgHostCase> {};

TEST_P(WhatwgHostTest, ReadsTheHostAsTheEngineDoes) {
    const WhatwgHostCase& c = GetParam();
    const ParsedUrl url = ParseUrl(c.input);
    if (c.hostname == nullptr) {
        EXPECT_FALSE(url.valid) << url.host;
    } else {
        EXPECT_TRUE(url.valid);
        EXPECT_EQ(url.host, c.hostname);
    }
}

INSTANTIATE_TEST_SUITE_P(
    UrlTestData, WhatwgHostTest,
    ::testing::Values(
        WhatwgHostCase{"TabAndNewlineInHost", "http://example\t.\norg", "example.org"},
        WhatwgHostCase{"TabsAndNewlinesEverywhere", "h\tt\nt\rp://h\to\ns\rt:9\t0\n0\r/p\ta\nt\rh?q\tu\ne\rry#f\tr\na\rg",
                       "host"},
        WhatwgHostCase{"LeadingAndTrailingC0AndSpace", "\x1b\x04\x12 http://example.com/\x1f \r ", "example.com"},
        WhatwgHostCase{"UserInfoAndPort", "http://user:pass@foo:21/bar;par?b#c", "foo"},
        WhatwgHostCase{"ColonsInUserInfo", "http://::@c@d:2", "d"},
        WhatwgHostCase{"HostLikeUserName", "http://foo.com:b@d/", "d"},
        WhatwgHostCase{"BackslashAfterHost", "http://foo.com/\\@", "foo.com"},
        WhatwgHostCase{"OneSlash", "http:/example.com/", "example.com"},
        WhatwgHostCase{"NoSlashes", "http:example.com/", "example.com"},
        WhatwgHostCase{"Backslashes", "http:\\\\www.google.com\\foo", "www.google.com"},
        WhatwgHostCase{"IdeographicFullStop", "http://www.foo\xE3\x80\x82" "bar.com", "www.foo.bar.com"},
        WhatwgHostCase{"FullWidthLetters", "http://\xEF\xBC\xA7\xEF\xBD\x8F.com", "go.com"},
        WhatwgHostCase{"IgnoredZeroWidthCharacters", "http://GOO\xE2\x80\x8B\xE2\x81\xA0\xEF\xBB\xBFgoo.com",
                       "googoo.com"},
        WhatwgHostCase{"HanHost", "http://\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD", "xn--6qqa088eba"},
        WhatwgHostCase{"SharpSNonTransitional", "https://fa\xC3\x9F.ExAmPlE/", "xn--fa-hia.example"},
        WhatwgHostCase{"FullWidthPercentFails", "http://\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com", nullptr},
        WhatwgHostCase{"EncodedFullWidthPercentFails", "http://%ef%bc%85%ef%bc%94%ef%bc%91.com", nullptr},
        WhatwgHostCase{"EncodedNulFails", "http://hello%00", nullptr},
        WhatwgHostCase{"EncodedPercentFails", "http://%25", nullptr},
        WhatwgHostCase{"BadEscapeFails", "http://%zz%66%a.com", nullptr},
        WhatwgHostCase{"SpaceFails", "http://192.168.0.1 hello", nullptr},
        WhatwgHostCase{"LessThanFails", "http://a<b", nullptr},
        WhatwgHostCase{"GreaterThanFails", "http://a>b", nullptr},
        WhatwgHostCase{"CaretFails", "http://a^b", nullptr},
        WhatwgHostCase{"BracketedNameFails", "http://[www.google.com]/", nullptr},
        WhatwgHostCase{"HexAndOctalParts", "http://0Xc0.0250.01", "192.168.0.1"},
        WhatwgHostCase{"LastPartCoversThreeBytes", "http://192.0x00A80001", "192.168.0.1"},
        WhatwgHostCase{"EncodedIpv4", "http://%30%78%63%30%2e%30%32%35%30.01", "192.168.0.1"},
        WhatwgHostCase{"EncodedIpv4WithTrailingDot", "http://%30%78%63%30%2e%30%32%35%30.01%2e", "192.168.0.1"},
        WhatwgHostCase{"OnePartIpv4", "http://256", "0.0.1.0"},
        WhatwgHostCase{"LargestIpv4", "http://4294967295", "255.255.255.255"},
        WhatwgHostCase{"Ipv4TooLarge", "http://4294967296", nullptr},
        WhatwgHostCase{"Ipv4PartTooLarge", "http://192.168.0.257", nullptr},
        WhatwgHostCase{"Ipv4FirstPartTooLarge", "http://0x100.2.3.4", nullptr},
        WhatwgHostCase{"FiveParts", "http://1.2.3.4.5", nullptr},
        WhatwgHostCase{"FivePartsWithTrailingDot", "http://1.2.3.4.5.", nullptr},
        WhatwgHostCase{"BadOctalLastPart", "http://foo.09", nullptr},
        WhatwgHostCase{"HexLastPartOfName", "http://foo.0x4", nullptr},
        WhatwgHostCase{"EmptyPartBeforeNumber", "http://0..0x300/", nullptr}),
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
