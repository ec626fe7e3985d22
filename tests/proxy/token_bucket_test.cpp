#include "proxy/token_bucket.h"

#include <gtest/gtest.h>

#include <climits>

#include "proxy/pacing.h"

namespace proxy {
namespace {

constexpr int64_t kSecond = 1000000000;

TEST(ReadSizeForTest, EighthOfASecondBetween2048AndTheBuffer) {
    EXPECT_EQ(ReadSizeFor(0), 32768u);
    EXPECT_EQ(ReadSizeFor(-5), 32768u);
    EXPECT_EQ(ReadSizeFor(1), 2048u);
    EXPECT_EQ(ReadSizeFor(10), 2048u);
    EXPECT_EQ(ReadSizeFor(16), 2048u);
    EXPECT_EQ(ReadSizeFor(17), 2176u);
    EXPECT_EQ(ReadSizeFor(100), 12800u);
    EXPECT_EQ(ReadSizeFor(256), 32768u);
    EXPECT_EQ(ReadSizeFor(1048576), 32768u);
    EXPECT_EQ(ReadSizeFor(INT32_MAX), 32768u);
}

TEST(ChargeTest, LongPauseGivesAQuarterSecondAllowanceAndNoMore) {
    TokenBucket bucket{0, 0};
    // 100 KB/s: the allowance is 25600 bytes however long the pause was.
    EXPECT_EQ(Charge(bucket, 60 * kSecond, 100, 25600), 0.0);
    EXPECT_DOUBLE_EQ(bucket.tokens, 0.0);
    EXPECT_EQ(bucket.lastNs, 60 * kSecond);
}

TEST(ChargeTest, OverdrawnBudgetOwesTheDebtAtTheRate) {
    TokenBucket bucket{0, 0};
    EXPECT_DOUBLE_EQ(Charge(bucket, 0, 100, 12800), 0.125);
    // Half of that time later, half the debt is paid; the next read adds its own.
    EXPECT_DOUBLE_EQ(Charge(bucket, kSecond / 16, 100, 12800), 0.1875);
    EXPECT_DOUBLE_EQ(bucket.tokens, -19200.0);
}

TEST(ChargeTest, DebtIsKeptAcrossReadsSoTheLongRunRateIsExact) {
    TokenBucket bucket{0, 0};
    int64_t now = 0;
    double owed = 0;
    // Readers that sleep exactly what they owe move rate × time bytes.
    for (int i = 0; i < 80; ++i) {
        owed = Charge(bucket, now, 100, 12800);
        now += static_cast<int64_t>(owed * kSecond);
    }
    EXPECT_NEAR(static_cast<double>(now) / kSecond, 80 * 12800 / 102400.0, 1e-6);
}

TEST(ChargeTest, RateChangeKeepsTheBytesOwed) {
    TokenBucket bucket{0, 0};
    Charge(bucket, 0, 1, 2048);  // 2048 bytes of debt at 1 KB/s
    EXPECT_DOUBLE_EQ(Charge(bucket, 0, 1024, 0), 2048.0 / (1024 * 1024));
}

TEST(PauseMsForTest, WholeMillisecondsAtMostFiveSeconds) {
    EXPECT_EQ(PauseMsFor(0), 0);
    EXPECT_EQ(PauseMsFor(-1), 0);
    EXPECT_EQ(PauseMsFor(0.0009), 0);
    EXPECT_EQ(PauseMsFor(0.1259), 125);
    EXPECT_EQ(PauseMsFor(4.9999), 4999);
    EXPECT_EQ(PauseMsFor(2048 * 2500 / 1024.0), 5000);
}

TEST(PacerTest, DirectionsHaveSeparateBudgets) {
    Pacer pacer(0);
    EXPECT_GT(pacer.Charge(Direction::kDownload, 10, 100000, kSecond), 5.0);
    EXPECT_EQ(pacer.Charge(Direction::kUpload, 10, 2048, kSecond), 0.0);
}

}  // namespace
}  // namespace proxy
