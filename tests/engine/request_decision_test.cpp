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
        FilterCase{"InternalPageWithRules", kBlocked, "vandrel://vandrel.invalid/page.html", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
