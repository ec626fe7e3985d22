#include "admin/login_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace admin {
namespace {

constexpr const char* kRight = "letmein";

// One opening of the panel: it asks the process's guard, as the admin window does.
struct PanelOpening {
    LoginGuard& guard;
    int checks = 0;
    LoginGuard::Result Login(const std::string& password) {
        return guard.Attempt([&] {
            ++checks;
            return password == kRight;
        });
    }
};

struct Step {
    std::uint64_t atMs;
    const char* password;
    bool ok;
    int lockedSeconds;
};

struct GuardCase {
    const char* name;
    std::vector<Step> steps;
};

class LoginGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(LoginGuardTest, AnswersEachLoginAsTheLockoutRulesSay) {
    std::uint64_t now = 0;
    LoginGuard guard([&] { return now; });
    PanelOpening panel{guard};
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        now = step.atMs;
        LoginGuard::Result result = panel.Login(step.password);
        EXPECT_EQ(result.ok, step.ok) << "step " << i;
        EXPECT_EQ(result.lockedSeconds, step.lockedSeconds) << "step " << i;
    }
}

// n wrong passwords in a row at one moment.
std::vector<Step> Failures(int n, std::uint64_t atMs) {
    return std::vector<Step>(static_cast<size_t>(n), Step{atMs, "wrong", false, 0});
}

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& next) {
    first.insert(first.end(), next.begin(), next.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginGuardTest,
    ::testing::Values(
        GuardCase{"RightPasswordLogsIn", {{1000, kRight, true, 0}}},
        GuardCase{"FourFailuresDoNotLock", Then(Failures(4, 0), {{4, kRight, true, 0}})},
        GuardCase{"FifthFailureLocksEvenTheRightPassword",
                  Then(Failures(5, 0), {{0, kRight, false, 31},
                                        {1, kRight, false, 30},
                                        {29000, kRight, false, 2},
                                        {29999, kRight, false, 1}})},
        GuardCase{"LockEndsAfterThirtySeconds",
                  Then(Failures(4, 0), {{10, "e", false, 0}, {30009, kRight, false, 1}, {30010, kRight, true, 0}})},
        GuardCase{"SuccessClearsTheCounter",
                  Then(Then(Failures(4, 0), {{0, kRight, true, 0}}), Then(Failures(4, 0), {{0, kRight, true, 0}}))},
        GuardCase{"AfterALockFiveFreshFailuresAreNeeded",
                  Then(Then(Failures(5, 0), Failures(4, 30000)), {{30000, kRight, true, 0}})},
        GuardCase{"FailuresDuringTheLockAreNotCounted",
                  Then(Failures(5, 0),
                       {{100, "x", false, 30}, {200, "y", false, 30}, {30000, "f", false, 0}, {30000, kRight, true, 0}})}),
    [](const auto& info) { return info.param.name; });

TEST(LoginGuardTest, TheLockoutSurvivesACloseAndReopen) {
    std::uint64_t now = 5000;
    LoginGuard guard([&] { return now; });
    {
        PanelOpening first{guard};
        for (const char* wrong : {"a", "b", "c"}) EXPECT_FALSE(first.Login(wrong).ok);
    }
    PanelOpening second{guard};
    EXPECT_FALSE(second.Login("d").ok);
    EXPECT_EQ(second.Login("e").lockedSeconds, 0);
    PanelOpening third{guard};
    now += 10000;
    LoginGuard::Result result = third.Login(kRight);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.lockedSeconds, 21);
    EXPECT_EQ(third.checks, 0);
}

TEST(LoginGuardTest, ABurstOfAThousandLoginsChecksThePasswordOnlyFiveTimes) {
    std::uint64_t now = 0;
    LoginGuard guard([&] { return now; });
    PanelOpening panel{guard};
    int locked = 0;
    int accepted = 0;
    for (int i = 0; i < 1000; ++i) {
        LoginGuard::Result result = panel.Login(i % 2 ? kRight : "guess" + std::to_string(i));
        if (result.ok) ++accepted;
        if (result.lockedSeconds > 0) {
            ++locked;
            EXPECT_GE(result.lockedSeconds, 1);
            EXPECT_LE(result.lockedSeconds, 31);
        }
    }
    // Alternating right and wrong never reaches five failures in a row.
    EXPECT_EQ(accepted, 500);
    EXPECT_EQ(locked, 0);

    LoginGuard fresh([&] { return now; });
    PanelOpening attacker{fresh};
    for (int i = 0; i < 1000; ++i) {
        LoginGuard::Result result = attacker.Login(i < 999 ? "guess" + std::to_string(i) : kRight);
        if (result.lockedSeconds > 0) ++locked;
    }
    EXPECT_EQ(attacker.checks, LoginGuard::kFailuresBeforeLock);
    EXPECT_EQ(locked, 1000 - LoginGuard::kFailuresBeforeLock);
}

}  // namespace
}  // namespace admin
