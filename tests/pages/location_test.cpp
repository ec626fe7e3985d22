#include "pages/location.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/http_server.h"

namespace pages {
namespace {

struct ReplyCase {
    const char* name;
    int status;
    const char* body;
    Location expected;
};

class ApplyLocationReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ApplyLocationReplyTest, OnlyAGoodReplyChangesTheRecord) {
    const ReplyCase& c = GetParam();
    EXPECT_EQ(ApplyLocationReply(Location{"kz", "Asia/Almaty"}, c.status, c.body), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyLocationReplyTest,
    ::testing::Values(
        ReplyCase{"CountryAndZone", 200, R"({"country_code":"TR","timezone":"Europe/Istanbul"})",
                  {"tr", "Europe/Istanbul"}},
        ReplyCase{"ThreeLetterCountryKeepsItButTakesTheZone", 200,
                  R"({"country_code":"TUR","timezone":"Europe/Istanbul"})", {"kz", "Europe/Istanbul"}},
        ReplyCase{"MissingMembersGiveTheDefaults", 200, R"({})", {"eg", ""}},
        ReplyCase{"MembersOfAnotherTypeCountAsMissing", 200, R"({"country_code":7,"timezone":["x"]})", {"eg", ""}},
        ReplyCase{"TooManyRequests", 429, R"({"country_code":"TR","timezone":"Europe/Istanbul"})",
                  {"kz", "Asia/Almaty"}},
        ReplyCase{"NotJson", 200, "<html>rate limited</html>", {"kz", "Asia/Almaty"}},
        ReplyCase{"JsonButNotAnObject", 200, R"(["TR"])", {"kz", "Asia/Almaty"}},
        ReplyCase{"NoReply", 0, "", {"kz", "Asia/Almaty"}}),
    [](const auto& info) { return info.param.name; });

class LocationLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("http_proxy");
        unsetenv("all_proxy");
        ResetLocationForTesting();
    }
    void TearDown() override { ResetLocationForTesting(); }

    testing_support::LocalHttpServer server_;
};

TEST_F(LocationLookupTest, StartsWithEgyptAndNoZone) { EXPECT_EQ(LocationSnapshot(), (Location{"eg", ""})); }

TEST_F(LocationLookupTest, LookupThreadAsksJsonPathAndStoresTheAnswer) {
    std::atomic<int> asked{0};
    server_.server().Get("/json/", [&](const httplib::Request&, httplib::Response& res) {
        ++asked;
        res.set_content(R"({"country_code":"KZ","timezone":"Asia/Almaty","ip":"192.0.2.1"})", "application/json");
    });
    ASSERT_TRUE(server_.Start());
    StartLocationLookup("http://127.0.0.1:" + std::to_string(server_.port()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LocationSnapshot().timeZone.empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(LocationSnapshot(), (Location{"kz", "Asia/Almaty"}));
    EXPECT_EQ(asked, 1);
}

TEST_F(LocationLookupTest, ServiceErrorLeavesTheInitialValues) {
    server_.server().Get("/json/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_content(R"({"country_code":"KZ","timezone":"Asia/Almaty"})", "application/json");
    });
    ASSERT_TRUE(server_.Start());
    LookUpLocation("http://127.0.0.1:" + std::to_string(server_.port()));
    EXPECT_EQ(LocationSnapshot(), (Location{"eg", ""}));
}

TEST_F(LocationLookupTest, NoServiceLeavesTheInitialValues) {
    LookUpLocation("http://127.0.0.1:1");
    EXPECT_EQ(LocationSnapshot(), (Location{"eg", ""}));
}

}  // namespace
}  // namespace pages
