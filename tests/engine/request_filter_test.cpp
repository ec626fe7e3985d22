#include "engine/request_filter.h"

#include <gtest/gtest.h>

#include "engine/events.h"

namespace engine {
namespace {

struct PatternCase {
    const char* name;
    const char* pattern;
    const char* uri;
    bool matches;
};

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, MatchesTheWholeUri) { EXPECT_EQ(PatternMatches(GetParam().pattern, GetParam().uri), GetParam().matches); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternTest,
    ::testing::Values(
        PatternCase{"InternalOrigin", "https://vandrel.invalid/*", "https://vandrel.invalid/home.html?x=1", true},
        PatternCase{"OtherHostWithTheOriginAsPrefix", "https://vandrel.invalid/*", "https://vandrel.invalid.evil/x",
                    false},
        PatternCase{"HostAnyScheme", "*://example.com/*", "http://example.com/a", true},
        PatternCase{"HostNeedsItsSlash", "*://example.com/*", "https://example.com.evil/a", false},
        PatternCase{"Subdomain", "*://*.example.com/*", "https://cdn.example.com/i.png", true},
        PatternCase{"SubdomainPatternMissesTheBareHost", "*://*.example.com/*", "https://example.com/", false},
        PatternCase{"StarAlone", "*", "https://anything/", true},
        PatternCase{"EmptyPatternOnlyEmptyUri", "", "https://a/", false},
        PatternCase{"QuestionMarkIsLiteral", "https://a/?x", "https://a/bx", false},
        PatternCase{"BacktracksPastAFalseStart", "*ab*ab", "xabyabzab", true},
        PatternCase{"TailMustMatch", "https://a/*.png", "https://a/x.png.js", false}),
    [](const auto& info) { return info.param.name; });

TEST(FiltersCoverTest, ContextAllCoversEveryKindAndAMediaFilterOnlyMedia) {
    const std::vector<RequestFilter> filters{{"https://a/*", ResourceContext::All}, {"*", ResourceContext::Media}};
    EXPECT_TRUE(FiltersCover(filters, "https://a/x", ResourceContext::Image));
    EXPECT_TRUE(FiltersCover(filters, "https://b/v.mp4", ResourceContext::Media));
    EXPECT_FALSE(FiltersCover(filters, "https://b/i.png", ResourceContext::Image));
    EXPECT_FALSE(FiltersCover({}, "https://a/x", ResourceContext::All));
}

TEST(NavigationStartingArgsTest, HeaderLookUpIgnoresAsciiCase) {
    NavigationStartingArgs args;
    args.requestHeaders = {{"YouTube-Restrict", "Strict"}, {"Accept", "*/*"}};
    EXPECT_TRUE(args.HasRequestHeader("youtube-restrict"));
    EXPECT_TRUE(args.HasRequestHeader("ACCEPT"));
    EXPECT_FALSE(args.HasRequestHeader("YouTube-Restric"));
}

}  // namespace
}  // namespace engine
