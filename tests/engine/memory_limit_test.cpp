#include <gtest/gtest.h>

#include "engine/environment.h"

namespace engine {
namespace {

struct LimitCase {
    const char* name;
    uint64_t physicalMb;
    uint32_t limitMb;
};

class WebProcessMemoryLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WebProcessMemoryLimitTest, IsAQuarterOfTheMachineBetweenHalfAndTwoGiB) {
    EXPECT_EQ(WebProcessMemoryLimitMb(GetParam().physicalMb), GetParam().limitMb);
}

INSTANTIATE_TEST_SUITE_P(Cases, WebProcessMemoryLimitTest,
                         ::testing::Values(LimitCase{"Unknown", 0, 512}, LimitCase{"OneGiB", 1024, 512},
                                           LimitCase{"FourGiB", 4096, 1024}, LimitCase{"SixGiB", 6144, 1536},
                                           LimitCase{"EightGiB", 8192, 2048}, LimitCase{"ThirtyTwoGiB", 32768, 2048},
                                           LimitCase{"Huge", uint64_t{1} << 40, 2048}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace engine
