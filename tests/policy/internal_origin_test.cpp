#include "policy/internal_origin.h"

#include <gtest/gtest.h>

#include "policy/url.h"

namespace policy {
namespace {

struct InternalCase {
    const char* name;
    std::string url;
    bool internal;
};

class IsInternalUrlTest : public ::testing::TestWithParam<InternalCase> {};

TEST_P(IsInternalUrlTest, RecognisesOnlyTheExactOrigin) {
    EXPECT_EQ(IsInternalUrl(GetParam().url), GetParam().internal);
}

const std::string kOrigin = kInternalOrigin;
const std::string kHost = kInternalHost;

INSTANTIATE_TEST_SUITE_P(
    Cases, IsInternalUrlTest,
    ::testing::Values(InternalCase{"OriginAlone", kOrigin, true}, InternalCase{"Page", kOrigin + "/home.html", true},
                      InternalCase{"PageWithQuery", kOrigin + "/page.html?type=blocked&u=x", true},
                      InternalCase{"ExplicitPort", kOrigin + ":443/home.html", false},
                      InternalCase{"UpperCaseScheme", "HTTPS://" + kHost + "/home.html", false},
                      InternalCase{"UpperCaseHost", "https://VANDREL.invalid/home.html", false},
                      InternalCase{"PlainHttp", "http://" + kHost + "/home.html", false},
                      InternalCase{"LongerHost", kOrigin + ".evil.example/", false},
                      InternalCase{"UserInfoTrick", kOrigin + "@evil.example/", false},
                      InternalCase{"QueryRightAfterHost", kOrigin + "?x", false},
                      InternalCase{"Empty", "", false}),
    [](const auto& info) { return info.param.name; });

TEST(InternalUrlTest, BuildsPagesUnderTheInternalHost) {
    EXPECT_EQ(InternalUrl("page.html?type=blocked"), kOrigin + "/page.html?type=blocked");
    EXPECT_EQ(HomeUrl(), kOrigin + "/home.html");
    EXPECT_TRUE(IsInternalUrl(HomeUrl()));
    EXPECT_EQ(ParseUrl(HomeUrl()).host, kHost);
}

}  // namespace
}  // namespace policy
