#include "net/url_check.h"

#include <gtest/gtest.h>

namespace net {
namespace {

struct UrlCase {
    const char* name;
    std::string url;
    bool fetchable;
};

class IsFetchableUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(IsFetchableUrlTest, JudgesSchemeAndPartLengths) {
    EXPECT_EQ(IsFetchableUrl(GetParam().url), GetParam().fetchable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsFetchableUrlTest,
    ::testing::Values(UrlCase{"Https", "https://example.com/json/", true},
                      UrlCase{"HttpWithPortAndQuery", "http://127.0.0.1:8080/a?lang=ar", true},
                      UrlCase{"SchemeInCapitals", "HTTPS://example.com/", true},
                      UrlCase{"NoScheme", "example.com/json/", false}, UrlCase{"Ftp", "ftp://example.com/", false},
                      UrlCase{"NoHost", "http:///path", false},
                      UrlCase{"OneSlash", "http:/host/path", false}, UrlCase{"Empty", "", false},
                      UrlCase{"HostOf255", "http://" + std::string(251, 'a') + ".com/", true},
                      UrlCase{"HostOf256", "http://" + std::string(252, 'a') + ".com/", false},
                      UrlCase{"PathOf4095", "http://h/" + std::string(4094, 'p'), true},
                      UrlCase{"PathOf4096", "http://h/" + std::string(4095, 'p'), false},
                      UrlCase{"QueryOf4096", "http://h/?" + std::string(4096, 'q'), false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace net
