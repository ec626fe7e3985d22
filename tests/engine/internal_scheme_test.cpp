#include "engine/internal_scheme.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct SchemeCase {
    const char* name;
    const char* ours;
    const char* engine;
};

class InternalSchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(InternalSchemeTest, TranslatesBothWays) {
    EXPECT_EQ(ToEngineUri(GetParam().ours), GetParam().engine);
    EXPECT_EQ(FromEngineUri(GetParam().engine), GetParam().ours);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InternalSchemeTest,
    ::testing::Values(SchemeCase{"Page", "https://vandrel.invalid/chrome.html", "vandrel://vandrel.invalid/chrome.html"},
                      SchemeCase{"PageWithQuery", "https://vandrel.invalid/page.html?type=blocked&u=x#f",
                                 "vandrel://vandrel.invalid/page.html?type=blocked&u=x#f"},
                      SchemeCase{"OriginAlone", "https://vandrel.invalid/", "vandrel://vandrel.invalid/"}),
    [](const auto& info) { return info.param.name; });

TEST(InternalSchemeTest, OtherUrlsPassUnchanged) {
    for (const char* uri : {"https://example.com/", "https://vandrel.invalid.evil.example/x",
                            "https://vandrel.invalid:443/x", "HTTPS://vandrel.invalid/x", "http://vandrel.invalid/x",
                            "vandrel://elsewhere/x", ""}) {
        EXPECT_EQ(ToEngineUri(uri), uri) << uri;
        EXPECT_EQ(FromEngineUri(uri), uri) << uri;
    }
}

TEST(InternalSchemeTest, OriginWithoutPathGainsTheSlash) {
    EXPECT_EQ(ToEngineUri("https://vandrel.invalid"), "vandrel://vandrel.invalid/");
    EXPECT_EQ(ToEngineUri("https://vandrel.invalid?x"), "vandrel://vandrel.invalid/?x");
}

}  // namespace
}  // namespace engine
