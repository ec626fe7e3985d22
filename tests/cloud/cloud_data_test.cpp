#include <gtest/gtest.h>

#include "cloud/cache.h"
#include "cloud/reply.h"
#include "cloud/syncer.h"

namespace cloud {
namespace {

using nlohmann::json;

struct ReplyCase {
    const char* name;
    int status;
    std::string body;
    bool counts;
};

class ParseContentReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ParseContentReplyTest, OnlyA200WithSuccessTrueCounts) {
    EXPECT_EQ(ParseContentReply(GetParam().status, GetParam().body).has_value(), GetParam().counts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseContentReplyTest,
    ::testing::Values(ReplyCase{"SuccessTrue", 200, R"({"success":true})", true},
                      ReplyCase{"OtherSuccessStatus", 201, R"({"success":true})", false},
                      ReplyCase{"NoReply", 0, "", false},
                      ReplyCase{"SuccessFalse", 200, R"({"success":false})", false},
                      ReplyCase{"SuccessMissing", 200, R"({"ads":{}})", false},
                      ReplyCase{"SuccessAsText", 200, R"({"success":"true"})", false},
                      ReplyCase{"SuccessAsNumber", 200, R"({"success":1})", false},
                      ReplyCase{"BackgroundNotText", 200, R"({"success":true,"home_bg_image":5})", false},
                      ReplyCase{"BackgroundNull", 200, R"({"success":true,"home_bg_image":null})", false},
                      ReplyCase{"NotJson", 200, "<html>502</html>", false},
                      ReplyCase{"Truncated", 200, R"({"success":true,"ads":{"a")", false},
                      ReplyCase{"Array", 200, R"([{"success":true}])", false},
                      ReplyCase{"Empty", 200, "", false}),
    [](const auto& info) { return info.param.name; });

TEST(ParseContentReplyTest, FillsEveryMember) {
    std::optional<State> s = ParseContentReply(
        200, R"({"success":true,"home_bg_image":"https://cdn/bg.png","ads":{"a":1},"robot_messages":["Hi"],)"
             R"("strip":{"text":"x"},"update":{"version":"4.1.0"},"extra":true})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->homeBackground, "https://cdn/bg.png");
    EXPECT_EQ(s->ads, json::parse(R"({"a":1})"));
    EXPECT_EQ(s->robotMessages, json::parse(R"(["Hi"])"));
    EXPECT_EQ(s->strip, json::parse(R"({"text":"x"})"));
    EXPECT_EQ(s->update, json::parse(R"({"version":"4.1.0"})"));
    EXPECT_FALSE(s->offline);
}

TEST(ParseContentReplyTest, MembersOfTheWrongTypeStayEmptyAndTheRestIsUsed) {
    std::optional<State> s = ParseContentReply(
        200, R"({"success":true,"home_bg_image":"bg","ads":[1],"robot_messages":{"m":1},"strip":"x","update":5})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->homeBackground, "bg");
    EXPECT_EQ(s->ads, json::object());
    EXPECT_EQ(s->robotMessages, json::array());
    EXPECT_EQ(s->strip, json::object());
    EXPECT_EQ(s->update, json::object());
}

constexpr std::int64_t kNow = 1700000000;
constexpr std::int64_t kWeek = 168 * 3600;

State Content() {
    State s;
    s.homeBackground = "bg.png";
    s.ads = {{"a", 1}};
    s.robotMessages = {"مرحبا"};
    s.strip = {{"s", 1}};
    s.update = {{"u", 1}};
    return s;
}

TEST(CloudCacheTest, TextIsCompactWithSortedMembers) {
    EXPECT_EQ(CacheText(Content(), kNow),
              "{\"ads\":{\"a\":1},\"bg\":\"bg.png\",\"robot\":[\"مرحبا\"],\"strip\":{\"s\":1},\"ts\":1700000000,"
              "\"update\":{\"u\":1}}");
}

struct AgeCase {
    const char* name;
    std::int64_t writtenAt;
    bool used;
};

class CloudCacheAgeTest : public ::testing::TestWithParam<AgeCase> {};

TEST_P(CloudCacheAgeTest, UsedOnlyWithinTheGraceAndAnHourAhead) {
    std::optional<State> s = ParseCache(CacheText(Content(), GetParam().writtenAt), kNow, kWeek);
    ASSERT_EQ(s.has_value(), GetParam().used);
    if (s) {
        EXPECT_EQ(s->homeBackground, "bg.png");
        EXPECT_TRUE(SameContent(*s, Content()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ages, CloudCacheAgeTest,
    ::testing::Values(AgeCase{"JustWritten", kNow, true}, AgeCase{"HundredHoursOld", kNow - 100 * 3600, true},
                      AgeCase{"ExactlyTheGrace", kNow - kWeek, true},
                      AgeCase{"OneSecondPastTheGrace", kNow - kWeek - 1, false},
                      AgeCase{"TwoHundredHoursOld", kNow - 200 * 3600, false},
                      AgeCase{"HalfAnHourAhead", kNow + 1800, true}, AgeCase{"AnHourAhead", kNow + 3600, true},
                      AgeCase{"TwoHoursAhead", kNow + 7200, false},
                      AgeCase{"FarPast", INT64_MIN, false}, AgeCase{"FarFuture", INT64_MAX, false}),
    [](const auto& info) { return info.param.name; });

TEST(CloudCacheTest, DamagedOrOddCachesAreHandled) {
    EXPECT_FALSE(ParseCache("not json", kNow, kWeek));
    EXPECT_FALSE(ParseCache("[]", kNow, kWeek));
    // A time stamp that is not an integer is as old as the epoch.
    EXPECT_FALSE(ParseCache(R"({"ts":"1700000000","bg":"x"})", kNow, kWeek));
    std::optional<State> s = ParseCache(R"({"ts":1700000000,"bg":7,"ads":[],"robot":{},"strip":1,"update":null})",
                                        kNow, kWeek);
    ASSERT_TRUE(s);
    EXPECT_TRUE(SameContent(*s, State{}));
}

struct IntervalCase {
    const char* name;
    json settings;
    int seconds;
};

class SyncIntervalTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(SyncIntervalTest, NeverBelowAMinute) {
    EXPECT_EQ(SyncIntervalSeconds(GetParam().settings), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncIntervalTest,
                         ::testing::Values(IntervalCase{"Missing", json::object(), 300},
                                           IntervalCase{"Ten", {{"panel_sync_interval", 10}}, 60},
                                           IntervalCase{"Sixty", {{"panel_sync_interval", 60}}, 60},
                                           IntervalCase{"SixtyOne", {{"panel_sync_interval", 61}}, 61},
                                           IntervalCase{"Negative", {{"panel_sync_interval", -5}}, 60},
                                           IntervalCase{"Text", {{"panel_sync_interval", "600"}}, 300},
                                           IntervalCase{"Hour", {{"panel_sync_interval", 3600}}, 3600}),
                         [](const auto& info) { return info.param.name; });

TEST(ContentUrlTest, LanguageJoinsWithQuestionMarkOrAmpersand) {
    EXPECT_EQ(ContentUrl("https://panel.example/api", "ar"), "https://panel.example/api?lang=ar");
    EXPECT_EQ(ContentUrl("https://panel.example/api?key=1", "kk"), "https://panel.example/api?key=1&lang=kk");
}

}  // namespace
}  // namespace cloud
