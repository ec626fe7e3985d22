#include "policy/site_lists.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "policy/compiled_policy.h"

namespace policy {
namespace {

TEST(BlockedHostsTest, NormalisedInListOrderWithTikTokLast) {
    const nlohmann::json settings = nlohmann::json::parse(R"({
        "blocked_sites": ["B.example", "", 7, "www.a.example", "http://", "b.example", " *.c.example/x "],
        "blocked_reels": {"tiktok_block": true}})");
    EXPECT_EQ(BlockedHosts(settings), (std::vector<std::string>{"b.example", "a.example", "b.example", "c.example",
                                                                "tiktok.com", "tiktokv.com"}));
}

TEST(BlockedHostsTest, MissingOrMistypedListIsEmpty) {
    EXPECT_TRUE(BlockedHosts(nlohmann::json::object()).empty());
    EXPECT_TRUE(BlockedHosts(nlohmann::json::parse(R"({"blocked_sites": {"a": "b.example"}})")).empty());
    EXPECT_TRUE(BlockedHosts(nlohmann::json()).empty());
}

constexpr const char* kLists = R"({
    "blocked_sites": ["site.example", "www.shop.example", "ads.cdn.example", "[::1]"],
    "allowed_sites": ["ok.site.example", "*.free.example", "Cdn.Example"],
    "blocked_reels": {"tiktok_block": true}})";

struct HostCase {
    const char* name;
    const char* host;
    bool allowed;
    bool blocked;
};

class SiteListsTest : public ::testing::TestWithParam<HostCase> {
protected:
    const nlohmann::json settings_ = nlohmann::json::parse(kLists);
    const CompiledPolicy policy_{settings_};
};

TEST_P(SiteListsTest, DocumentAndCompiledPolicyAgree) {
    const HostCase& c = GetParam();
    EXPECT_EQ(IsAllowedSite(c.host, settings_), c.allowed);
    EXPECT_EQ(IsBlockedSite(c.host, settings_), c.blocked);
    EXPECT_EQ(policy_.IsAllowedSite(c.host), c.allowed);
    EXPECT_EQ(policy_.IsBlockedSite(c.host), c.blocked);
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteListsTest,
                         ::testing::Values(HostCase{"BlockedDomain", "site.example", false, true},
                                           HostCase{"BlockedSubdomain", "x.y.site.example", false, true},
                                           HostCase{"AllowedSubdomainOfBlocked", "ok.site.example", true, false},
                                           HostCase{"BelowAllowedSubdomain", "a.ok.site.example", true, false},
                                           HostCase{"WwwDroppedFromEntry", "shop.example", false, true},
                                           HostCase{"AllowedParentLiftsBlockedChild", "ads.cdn.example", true, false},
                                           HostCase{"WildcardAllowed", "free.example", true, false},
                                           HostCase{"SameEnding", "mysite.example", false, false},
                                           HostCase{"ParentOfBlocked", "example", false, false},
                                           HostCase{"TikTokFromSwitch", "www.tiktok.com", false, true},
                                           HostCase{"TikTokVideoFromSwitch", "v16.tiktokv.com", false, true},
                                           HostCase{"Ipv6Literal", "[::1]", false, true},
                                           HostCase{"EmptyHost", "", false, false},
                                           HostCase{"TrailingDotHostIsNotNormalisedHere", "site.example.", false,
                                                    false}),
                         [](const auto& info) { return info.param.name; });

class AllowedSitesOnlyTest : public ::testing::TestWithParam<HostCase> {
protected:
    const nlohmann::json settings_ = [] {
        nlohmann::json settings = nlohmann::json::parse(kLists);
        settings["allowed_sites_only"] = true;
        return settings;
    }();
    const CompiledPolicy policy_{settings_};
};

TEST_P(AllowedSitesOnlyTest, DocumentAndCompiledPolicyAgree) {
    const HostCase& c = GetParam();
    EXPECT_EQ(IsAllowedSite(c.host, settings_), c.allowed);
    EXPECT_EQ(IsBlockedSite(c.host, settings_), c.blocked);
    EXPECT_EQ(policy_.IsAllowedSite(c.host), c.allowed);
    EXPECT_EQ(policy_.IsBlockedSite(c.host), c.blocked);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllowedSitesOnlyTest,
                         ::testing::Values(HostCase{"AllowedSubdomainOfBlocked", "ok.site.example", true, false},
                                           HostCase{"BelowAllowed", "a.free.example", true, false},
                                           HostCase{"BlockedStaysBlocked", "site.example", false, true},
                                           HostCase{"UnlistedIsBlocked", "mysite.example", false, true},
                                           HostCase{"AllowedAsLabelOfAnother", "free.example.evil.test", false, true},
                                           HostCase{"AllowedAsSuffixOfALabel", "notfree.example", false, true},
                                           HostCase{"EmptyHost", "", false, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace policy
