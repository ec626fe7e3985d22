#include "proxy/token_bucket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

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

TEST(ReserveTest, LongPauseGivesAQuarterSecondAllowanceAndNoMore) {
    TokenBucket bucket{0, 0};
    // 100 KB/s: the allowance is 25600 bytes however long the pause was.
    EXPECT_EQ(Reserve(bucket, 60 * kSecond, 100, 25600), 0.0);
    EXPECT_DOUBLE_EQ(bucket.tokens, 0.0);
    EXPECT_EQ(bucket.lastNs, 60 * kSecond);
}

TEST(ReserveTest, OverdrawnBudgetOwesTheDebtAtTheRate) {
    TokenBucket bucket{0, 0};
    EXPECT_DOUBLE_EQ(Reserve(bucket, 0, 100, 12800), 0.125);
    // Half of that time later, half the debt is paid; the next read adds its own.
    EXPECT_DOUBLE_EQ(Reserve(bucket, kSecond / 16, 100, 12800), 0.1875);
    EXPECT_DOUBLE_EQ(bucket.tokens, -19200.0);
}

TEST(ReserveTest, DebtIsKeptAcrossReadsSoTheLongRunRateIsExact) {
    TokenBucket bucket{0, 0};
    int64_t now = 0;
    double owed = 0;
    // Readers that sleep exactly what they owe move rate × time bytes.
    for (int i = 0; i < 80; ++i) {
        owed = Reserve(bucket, now, 100, 12800);
        now += static_cast<int64_t>(owed * kSecond);
    }
    EXPECT_NEAR(static_cast<double>(now) / kSecond, 80 * 12800 / 102400.0, 1e-6);
}

TEST(ReserveTest, RateChangeKeepsTheBytesOwed) {
    TokenBucket bucket{0, 0};
    Reserve(bucket, 0, 1, 2048);  // 2048 bytes of debt at 1 KB/s
    EXPECT_DOUBLE_EQ(Reserve(bucket, 0, 1024, 0), 2048.0 / (1024 * 1024));
}

TEST(RefundTest, GivesBackUnreadBytesUpToTheAllowance) {
    TokenBucket bucket{0, 0};
    Reserve(bucket, 0, 100, 12800);
    Refund(bucket, 100, 10000);
    EXPECT_DOUBLE_EQ(bucket.tokens, -2800.0);
    Refund(bucket, 100, 1 << 20);
    EXPECT_DOUBLE_EQ(bucket.tokens, 25600.0);
    Refund(bucket, 0, 1 << 20);  // no limit: nothing to keep
    EXPECT_DOUBLE_EQ(bucket.tokens, 25600.0);
}

TEST(PacerTest, DirectionsHaveSeparateBudgets) {
    Pacer pacer(0);
    EXPECT_GT(pacer.Reserve(Direction::kDownload, 10, 100000, kSecond), 5.0);
    EXPECT_EQ(pacer.Reserve(Direction::kUpload, 10, 2048, kSecond), 0.0);
}

// Readers that each book one read, sleep until it is due, read, and book the next, as
// relaying connections do; time is simulated.
struct CrowdRun {
    std::vector<uint64_t> bytes;  // per reader
    double longestWait = 0;       // seconds
    double worstExcess = 0;       // bytes delivered beyond rate × time + the allowance
    int64_t endNs = 0;
};

CrowdRun RunCrowd(Pacer& pacer, int readers, int32_t rateKbps, int64_t untilNs) {
    const size_t size = ReadSizeFor(rateKbps);
    const double bytesPerSecond = rateKbps * 1024.0;
    CrowdRun run;
    run.bytes.assign(readers, 0);
    using Due = std::pair<int64_t, int>;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> line;
    auto book = [&](int reader, int64_t now) {
        double wait = pacer.Reserve(Direction::kDownload, rateKbps, size, now);
        run.longestWait = std::max(run.longestWait, wait);
        line.push({now + static_cast<int64_t>(wait * kSecond), reader});
    };
    for (int r = 0; r < readers; ++r) book(r, 0);
    uint64_t delivered = 0;
    while (!line.empty() && line.top().first < untilNs) {
        auto [now, reader] = line.top();
        line.pop();
        run.bytes[reader] += size;
        delivered += size;
        const double allowed = bytesPerSecond * (static_cast<double>(now) / kSecond + 0.25);
        run.worstExcess = std::max(run.worstExcess, static_cast<double>(delivered) - allowed);
        run.endNs = now;
        book(reader, now);
    }
    return run;
}

TEST(PacerTest, FortyBusyReadersTogetherKeepTheLimit) {
    Pacer pacer(0);
    CrowdRun run = RunCrowd(pacer, 40, 32, 120 * kSecond);
    EXPECT_LE(run.worstExcess, 1.0);
    uint64_t total = 0;
    for (uint64_t b : run.bytes) total += b;
    EXPECT_NEAR(static_cast<double>(total) / 120, 32 * 1024.0, 32 * 1024.0 * 0.01);
}

TEST(PacerTest, EveryReaderGetsItsTurnWithinOneRoundOfAllActiveReaders) {
    for (int readers : {1, 7, 100, 256}) {
        Pacer pacer(0);
        CrowdRun run = RunCrowd(pacer, readers, 32, 200 * kSecond);
        const double round = readers * ReadSizeFor(32) / (32 * 1024.0);
        EXPECT_LE(run.longestWait, round + 1e-9) << readers << " readers";
        const auto [least, most] = std::minmax_element(run.bytes.begin(), run.bytes.end());
        EXPECT_GT(*least, 0u) << readers << " readers";
        EXPECT_LE(*most - *least, ReadSizeFor(32)) << readers << " readers";
    }
}

TEST(PacerTest, AfterACrowdALoneReaderWaitsOnlyBehindTheCrowdsLastRound) {
    Pacer pacer(0);
    CrowdRun crowd = RunCrowd(pacer, 40, 32, 60 * kSecond);
    const double oneRead = ReadSizeFor(32) / (32 * 1024.0);
    const double wait = pacer.Reserve(Direction::kDownload, 32, ReadSizeFor(32), crowd.endNs);
    EXPECT_LE(wait, 41 * oneRead + 1e-9);
    // Once the crowd's bookings are paid it reads at the rate, with no debt left over.
    const int64_t later = crowd.endNs + static_cast<int64_t>(wait * kSecond);
    EXPECT_NEAR(pacer.Reserve(Direction::kDownload, 32, ReadSizeFor(32), later), oneRead, 1e-6);
}

}  // namespace
}  // namespace proxy
