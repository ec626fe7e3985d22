#include "engine/request_decision.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace engine {
namespace {

struct FilterCase {
    const char* name;
    const char* settings;  // null: no rules received
    const char* uri;
    bool media;
    bool refuse;
    bool restrictYouTube;
};

class DecideRequestTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DecideRequestTest, DecidesAsTheWebProcessMust) {
    const FilterCase& c = GetParam();
    std::string bytes;
    std::optional<policy::PolicyImage> rules;
    if (c.settings) {
        bytes = policy::PolicyImage::Build(nlohmann::json::parse(c.settings));
        rules = policy::PolicyImage::Open(bytes);
        ASSERT_TRUE(rules);
    }
    const RequestVerdict verdict = DecideRequest(c.uri, rules ? &*rules : nullptr, c.media);
    EXPECT_EQ(verdict.refuse, c.refuse);
    EXPECT_EQ(verdict.restrictYouTube, c.restrictYouTube);
}

constexpr const char* kBlocked = R"({"blocked_sites": ["blocked.test"], "allowed_sites": ["open.blocked.test"]})";
constexpr const char* kVideoOff = R"({"block_video_playback": true, "safe_search": false})";
constexpr const char* kNoSafeSearch = R"({"safe_search": false})";
constexpr const char* kAllowedOnly = R"({"allowed_sites_only": true, "allowed_sites": ["allowed.test"]})";
constexpr const char* kAddressBlocked = R"({"blocked_sites": ["127.0.0.5"]})";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecideRequestTest,
    ::testing::Values(
        FilterCase{"BlockedHost", kBlocked, "http://blocked.test/a.png", false, true, false},
        FilterCase{"BlockedHostUpperCase", kBlocked, "http://BLOCKED.Test/a.js", false, true, false},
        FilterCase{"BlockedHostTrailingDot", kBlocked, "https://blocked.test./", false, true, false},
        FilterCase{"BlockedSubdomainWithPort", kBlocked, "http://cdn.blocked.test:8080/x", false, true, false},
        FilterCase{"BlockedWebSocket", kBlocked, "ws://blocked.test/socket", false, true, false},
        FilterCase{"AllowedEntryWins", kBlocked, "http://open.blocked.test/", false, false, false},
        FilterCase{"OtherHost", kBlocked, "http://fine.test/", false, false, false},
        FilterCase{"MediaPassesWithoutTheSwitch", kBlocked, "http://fine.test/clip.webm", true, false, false},
        FilterCase{"MediaRefusedWithTheSwitch", kVideoOff, "http://fine.test/stream", true, true, false},
        FilterCase{"VideoFileRefusedWithTheSwitch", kVideoOff, "http://fine.test/Clip.MP4?t=1", false, true, false},
        FilterCase{"PageLoadsWithTheSwitch", kVideoOff, "http://fine.test/page.html", false, false, false},
        FilterCase{"YouTubeRestricted", "{}", "https://www.youtube.com/watch?v=1", false, false, true},
        FilterCase{"YouTubeApiRestricted", "{}", "https://youtubei.googleapis.com/v1/x", false, false, true},
        FilterCase{"YouTubeWithoutSafeSearch", kNoSafeSearch, "https://m.youtube.com/", false, false, false},
        FilterCase{"NotYouTube", "{}", "https://notyoutube.com/", false, false, false},
        FilterCase{"NoRulesRefusesOutside", nullptr, "https://fine.test/", false, true, false},
        FilterCase{"NoRulesRefusesUnparsable", nullptr, "no colon", false, true, false},
        FilterCase{"NoRulesInternalPageLoads", nullptr, "vandrel://vandrel.invalid/home.html", false, false, false},
        FilterCase{"NoRulesDataLoads", nullptr, "data:text/plain,hi", false, false, false},
        FilterCase{"NoRulesBlobLoads", nullptr, "blob:https://fine.test/1234", false, false, false},
        FilterCase{"InternalPageWithRules", kBlocked, "vandrel://vandrel.invalid/page.html", false, false, false},
        FilterCase{"InternalHostInItsHttpsForm", kBlocked, "https://vandrel.invalid/admin.html", false, true, false},
        FilterCase{"InternalHostInCapitals", "{}", "https://VANDREL.invalid./home.html", false, true, false},
        FilterCase{"InternalHostOverAWebSocket", "{}", "ws://vandrel.invalid/x", false, true, false},
        FilterCase{"BlockedAddressMappedIntoIpv6", kAddressBlocked, "http://[::ffff:7f00:5]/a.js", false, true, false},
        FilterCase{"BlockedAddressInNat64Prefix", kAddressBlocked, "ws://[64:ff9b::127.0.0.5]/", false, true, false},
        FilterCase{"OtherMappedAddress", kAddressBlocked, "http://[::ffff:127.0.0.6]/a.js", false, false, false},
        FilterCase{"AllowedSitesOnlyOwnResource", kAllowedOnly, "https://allowed.test/app.js", false, false, false},
        FilterCase{"AllowedSitesOnlySubdomainResource", kAllowedOnly, "https://cdn.allowed.test/a.png", false, false,
                   false},
        FilterCase{"AllowedSitesOnlyOtherHostsResource", kAllowedOnly, "https://cdn.other.test/a.js", false, true,
                   false},
        FilterCase{"AllowedSitesOnlyLookalikeHost", kAllowedOnly, "https://allowed.test.evil.test/a.js", false, true,
                   false},
        FilterCase{"AllowedSitesOnlyWebSocketElsewhere", kAllowedOnly, "wss://other.test/socket", false, true, false},
        FilterCase{"AllowedSitesOnlyIpLiteral", kAllowedOnly, "http://127.0.0.1/a.js", false, true, false},
        FilterCase{"AllowedSitesOnlyDataStaysInside", kAllowedOnly, "data:text/plain,hi", false, false, false},
        FilterCase{"AllowedSitesOnlyInternalPage", kAllowedOnly, "vandrel://vandrel.invalid/page.html", false, false,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

struct DocumentCase {
    const char* name;
    const char* settings;
    const char* uri;
    bool refuseAsMainDocument;
    bool refuseAsOtherRequest;
};

class MainDocumentDecisionTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(MainDocumentDecisionTest, RefusesWhatTheTabWouldNotShowAsItStands) {
    const DocumentCase& c = GetParam();
    const std::string bytes = policy::PolicyImage::Build(nlohmann::json::parse(c.settings));
    const std::optional<policy::PolicyImage> rules = policy::PolicyImage::Open(bytes);
    ASSERT_TRUE(rules);
    EXPECT_EQ(DecideRequest(c.uri, &*rules, false, true).refuse, c.refuseAsMainDocument);
    EXPECT_EQ(DecideRequest(c.uri, &*rules, false, false).refuse, c.refuseAsOtherRequest);
}

constexpr const char* kKeywords = R"({"blocked_keywords": ["casino"], "allowed_sites": ["casino.allowed.test"]})";
constexpr const char* kShortVideos =
    R"({"blocked_reels": {"youtube_shorts": true, "tiktok_block": true, "instagram_reels": true}})";
constexpr const char* kAppLinks = R"({"allowed_app_links": ["steam"]})";

INSTANTIATE_TEST_SUITE_P(
    Cases, MainDocumentDecisionTest,
    ::testing::Values(
        DocumentCase{"KeywordInThePath", kKeywords, "http://fine.test/casino/", true, false},
        DocumentCase{"KeywordInTheHost", kKeywords, "http://mycasino.test/", true, false},
        DocumentCase{"KeywordOnAnAllowedSite", kKeywords, "http://casino.allowed.test/casino", false, false},
        DocumentCase{"KeywordsOffWithSafeSearch", R"({"blocked_keywords": ["casino"], "safe_search": false})",
                     "http://fine.test/casino/", false, false},
        DocumentCase{"UnsafeSearch", "{}", "https://www.google.com/search?q=cats", true, false},
        DocumentCase{"SafeSearchAlready", "{}", "https://www.google.com/search?q=cats&safe=active", false, false},
        DocumentCase{"SearchWithSafeSearchOff", kNoSafeSearch, "https://www.google.com/search?q=cats", false, false},
        DocumentCase{"YouTubeShorts", kShortVideos, "https://www.youtube.com/shorts/abc", true, false},
        DocumentCase{"YouTubeShortsAllowed", "{}", "https://www.youtube.com/shorts/abc", false, false},
        DocumentCase{"InstagramReels", kShortVideos, "https://www.instagram.com/reels/a/", true, false},
        DocumentCase{"TikTok", kShortVideos, "https://www.tiktok.com/@a", true, true},
        DocumentCase{"BlockedHost", kBlocked, "http://blocked.test/", true, true},
        DocumentCase{"PlainPage", kKeywords, "https://fine.test/page?q=cards", false, false},
        DocumentCase{"YouTubeWatch", kShortVideos, "https://www.youtube.com/watch?v=1", false, false},
        DocumentCase{"OtherScheme", "{}", "file:///etc/passwd", true, false},
        DocumentCase{"AllowedAppLinkScheme", kAppLinks, "steam://run/1", false, false},
        DocumentCase{"InternalPage", kKeywords, "vandrel://vandrel.invalid/page.html?u=casino", false, false},
        DocumentCase{"AboutBlank", kKeywords, "about:blank", false, false},
        DocumentCase{"AllowedSitesOnlyAllowedPage", kAllowedOnly, "https://www.allowed.test/", false, false},
        DocumentCase{"AllowedSitesOnlyOtherPage", kAllowedOnly, "https://other.test/", true, true},
        DocumentCase{"AllowedSitesOnlySearch", kAllowedOnly, "https://www.google.com/search?q=cats", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct MainDocumentCase {
    const char* name;
    const char* request;
    const char* page;
    const char* redirectedFrom;
    bool mainDocument;
};

class IsMainDocumentRequestTest : public ::testing::TestWithParam<MainDocumentCase> {};

TEST_P(IsMainDocumentRequestTest, TellsThePagesDocumentFromOtherRequests) {
    const MainDocumentCase& c = GetParam();
    EXPECT_EQ(IsMainDocumentRequest(c.request, c.page, c.redirectedFrom), c.mainDocument);
}

// As WebKit reports them while the request is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsMainDocumentRequestTest,
    ::testing::Values(
        MainDocumentCase{"NewDocument", "http://a.test/x", "http://a.test/x", "", true},
        MainDocumentCase{"FormPost", "http://a.test/post", "http://a.test/post", "", true},
        MainDocumentCase{"RedirectInTheSameProcess", "http://a.test/to", "http://a.test/from", "http://a.test/from", true},
        MainDocumentCase{"RedirectAfterTheAddressMoved", "http://a.test/to", "http://a.test/to", "http://a.test/from", true},
        MainDocumentCase{"RedirectToAnotherSite", "http://b.test/to", "http://b.test/to", "", true},
        MainDocumentCase{"FragmentOnThePage", "http://a.test/x", "http://a.test/x#top", "", true},
        MainDocumentCase{"NoPageAddressYet", "http://a.test/x", "", "", true},
        MainDocumentCase{"Subresource", "http://a.test/img.png", "http://a.test/x", "", false},
        MainDocumentCase{"Frame", "http://b.test/frame", "http://a.test/x", "", false},
        MainDocumentCase{"FrameRedirected", "http://b.test/to", "http://a.test/x", "http://b.test/from", false},
        MainDocumentCase{"OtherQuery", "http://a.test/x?b", "http://a.test/x?a", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
