#include "downloads/transfer_text.h"

#include <gtest/gtest.h>

namespace downloads {
namespace {

struct SpeedCase {
    const char* name;
    double bytesPerSecond;
    const char* text;
};

class SpeedTextTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedTextTest, ShowsMegabytesWithOneDecimalElseWholeKilobytes) {
    EXPECT_EQ(SpeedText(GetParam().bytesPerSecond), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeedTextTest,
                         ::testing::Values(SpeedCase{"OneAndAHalfMegabytes", 1572864, "1.5 MB/s"},
                                           SpeedCase{"TwentyKilobytes", 20480, "20 KB/s"},
                                           SpeedCase{"ExactlyOneMegabyte", 1048576, "1.0 MB/s"},
                                           SpeedCase{"JustBelowAMegabyteRoundsUp", 1048575, "1024 KB/s"},
                                           SpeedCase{"Nothing", 0, "0 KB/s"}),
                         [](const auto& info) { return info.param.name; });

struct EtaCase {
    const char* name;
    int64_t seconds;
    const char* text;
};

class EtaTextTest : public ::testing::TestWithParam<EtaCase> {};

TEST_P(EtaTextTest, ShowsSecondsUnderAMinuteElseMinutesAndSeconds) {
    EXPECT_EQ(EtaText(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, EtaTextTest,
                         ::testing::Values(EtaCase{"FortyTwoSeconds", 42, "42s"}, EtaCase{"Zero", 0, "0s"},
                                           EtaCase{"FiftyNine", 59, "59s"}, EtaCase{"OneMinute", 60, "1m 0s"},
                                           EtaCase{"ThreeMinutesFive", 185, "3m 5s"},
                                           EtaCase{"TwoHundredSeconds", 200, "3m 20s"},
                                           EtaCase{"OverAnHour", 3725, "62m 5s"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace downloads
