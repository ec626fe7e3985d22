#include "os/idle_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace os {
namespace {

struct Notice {
    enum Kind { Idled, Resumed } kind;
    uint32_t at;
};

struct IdleCase {
    const char* name;
    std::vector<Notice> notices;
    uint32_t askedAt;
    uint32_t lastInput;
};

class IdleClockTest : public ::testing::TestWithParam<IdleCase> {};

// A quiet spell of 1 s announces itself one second after the last key.
TEST_P(IdleClockTest, LastInputFollowsTheNotices) {
    IdleClock clock(1000);
    for (const Notice& notice : GetParam().notices) {
        if (notice.kind == Notice::Idled)
            clock.OnIdled(notice.at);
        else
            clock.OnResumed(notice.at);
    }
    EXPECT_EQ(clock.LastInput(GetParam().askedAt), GetParam().lastInput);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdleClockTest,
    ::testing::Values(
        IdleCase{"NoNoticeYetMeansSomeoneIsThere", {}, 50000, 50000},
        IdleCase{"QuietSinceTheNoticeLessItsWait", {{Notice::Idled, 61000}}, 400000, 60000},
        IdleCase{"InputAfterTheQuietIsTheLastInput", {{Notice::Idled, 61000}, {Notice::Resumed, 90000}}, 95000, 95000},
        IdleCase{"ASecondQuietSpellStartsAfresh",
                 {{Notice::Idled, 61000}, {Notice::Resumed, 90000}, {Notice::Idled, 120000}}, 500000, 119000},
        IdleCase{"ARepeatedIdleNoticeKeepsTheFirstTime", {{Notice::Idled, 61000}, {Notice::Idled, 300000}}, 400000,
                 60000},
        IdleCase{"TheClockWrapsAtThirtyTwoBits", {{Notice::Idled, 500}}, 7000, 0xFFFFFFFFu - 499u}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace os
