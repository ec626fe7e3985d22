// The admin lockout kept in the data folder: a restart continues it, and no file a
// customer could leave there unlocks the panel, crashes it or locks it for ever.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "admin/login_guard.h"
#include "tests/support/temp_dir.h"

namespace admin {
namespace {

using testing_support::ReadText;
using testing_support::WriteText;

constexpr const char* kRight = "letmein";
// Some wall-clock moment: the guard's clock is milliseconds since the epoch.
constexpr std::uint64_t kNoon = 1'800'000'000'000;
constexpr std::uint64_t kMinute = 60000;

class LockoutFileTest : public ::testing::Test {
protected:
    // A new process: a guard that knows only what the file says.
    LoginGuard::Result Login(const std::string& password) {
        LoginGuard guard([this] { return now_; }, path_);
        return guard.Attempt([&] {
            ++checks_;
            return password == kRight;
        });
    }
    void FailTimes(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(Login("wrong").lockedSeconds, 0) << i;
    }

    testing_support::TempDir dir_;
    std::string path_ = dir_ / LoginGuard::kStateFileName;
    std::uint64_t now_ = kNoon;
    int checks_ = 0;
};

TEST_F(LockoutFileTest, ARestartAfterEveryAttemptContinuesTheCountAndTheLockInAnOwnerOnlyFile) {
    FailTimes(4);
    EXPECT_EQ(Login("wrong").lockedSeconds, 0);
    now_ += 10000;
    const LoginGuard::Result locked = Login(kRight);
    EXPECT_FALSE(locked.ok);
    EXPECT_EQ(locked.lockedSeconds, 21);
    EXPECT_EQ(checks_, 5);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    now_ += 20000;
    EXPECT_TRUE(Login(kRight).ok);
}

TEST_F(LockoutFileTest, LocksInARowGrowFromThirtySecondsAndStopAtTheLongest) {
    const std::uint64_t expected[] = {30000, 60000, 120000, 240000, 480000, 900000, 900000, 900000};
    for (std::uint64_t length : expected) {
        FailTimes(5);
        EXPECT_EQ(Login(kRight).lockedSeconds, static_cast<int>(length / 1000 + 1)) << length;
        now_ += length - 1;
        EXPECT_EQ(Login(kRight).lockedSeconds, 1) << length;
        now_ += 1;
    }
    // A success starts again from the shortest.
    EXPECT_TRUE(Login(kRight).ok);
    FailTimes(5);
    EXPECT_EQ(Login(kRight).lockedSeconds, 31);
}

TEST_F(LockoutFileTest, TheSignInCardLearnsTheLockLeftBeforeARestart) {
    FailTimes(5);
    now_ += 5000;
    LoginGuard restarted([this] { return now_; }, path_);
    EXPECT_EQ(restarted.LockedSeconds(), 26);
    now_ += 25000;
    EXPECT_EQ(restarted.LockedSeconds(), 0);
}

TEST_F(LockoutFileTest, AClockSetBackLocksNoLongerThanTheLongestLockAndAClockSetForwardEndsIt) {
    FailTimes(5);
    now_ -= 24 * 60 * kMinute;
    const int back = Login(kRight).lockedSeconds;
    EXPECT_GE(back, 1);
    EXPECT_LE(back, 901);
    now_ += 15 * kMinute;
    EXPECT_TRUE(Login(kRight).ok);

    FailTimes(5);
    now_ += 60 * kMinute;
    EXPECT_TRUE(Login(kRight).ok);
}

struct HostileCase {
    const char* name;
    std::string content;  // written as the file; "<dir>" makes a folder, "<link>" a link
};

class HostileLockoutFileTest : public LockoutFileTest, public ::testing::WithParamInterface<HostileCase> {};

// Whatever is found, the panel is locked at once (never unlocked by it), the lock ends
// within the longest lock, and the right password then signs in.
TEST_P(HostileLockoutFileTest, LocksAtOnceForABoundedTimeAndNeverForEver) {
    const std::string& content = GetParam().content;
    if (content == "<dir>") {
        std::filesystem::create_directory(path_);
    } else if (content == "<link>") {
        WriteText(dir_ / "elsewhere", "0 0 0\n");
        std::filesystem::create_symlink(dir_ / "elsewhere", path_);
    } else {
        WriteText(path_, content);
    }
    // One guard for the process, as the panel has it: the file may not be replaceable.
    LoginGuard guard([this] { return now_; }, path_);
    auto login = [&](const char* password) {
        return guard.Attempt([&] {
            ++checks_;
            return std::string(password) == kRight;
        });
    };
    const LoginGuard::Result first = login(kRight);
    EXPECT_FALSE(first.ok);
    EXPECT_GE(first.lockedSeconds, 1);
    EXPECT_LE(first.lockedSeconds, 901);
    EXPECT_EQ(checks_, 0);
    now_ += 15 * kMinute;
    EXPECT_TRUE(login(kRight).ok);
    now_ += 15 * kMinute;
    EXPECT_TRUE(login(kRight).ok);
    // A link is replaced, never written through.
    if (content == "<link>") {
        EXPECT_EQ(ReadText(dir_ / "elsewhere"), "0 0 0\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileLockoutFileTest,
    ::testing::Values(HostileCase{"Empty", ""}, HostileCase{"Garbage", "unlock please"},
                      HostileCase{"NoNewline", "0 0 0"}, HostileCase{"Negative", "-1 0 0\n"},
                      HostileCase{"FailuresBeyondTheLock", "99 0 0\n"},
                      HostileCase{"NumberBeyondSixtyFourBits", "0 1 99999999999999999999999\n"},
                      HostileCase{"LockInTheFarFuture", "0 1 18446744073709551615\n"},
                      HostileCase{"TooManyLockouts", "0 4000000000 0\n"},
                      HostileCase{"TrailingBytes", "0 0 0\nmore\n"},
                      HostileCase{"NulBytes", std::string("0 0\0 0\n", 7)},
                      HostileCase{"Huge", std::string(1 << 20, '7')}, HostileCase{"AFolder", "<dir>"},
                      HostileCase{"ALink", "<link>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginGuardProcessTest, EveryPanelOpeningSharesTheProcessGuardKeptInTheDataFolder) {
    testing_support::TempDir dir;
    testing_support::UseFoldersIn(dir);
    EXPECT_EQ(&LoginGuard::ForProcess(), &LoginGuard::ForProcess());
    int checks = 0;
    auto login = [&](const std::string& password) {
        return LoginGuard::ForProcess().Attempt([&] {
            ++checks;
            return password == kRight;
        });
    };
    for (int i = 0; i < LoginGuard::kFailuresBeforeLock; ++i) login("wrong");
    LoginGuard::Result result = login(kRight);
    EXPECT_FALSE(result.ok);
    EXPECT_GE(result.lockedSeconds, 1);
    EXPECT_LE(result.lockedSeconds, 31);
    EXPECT_EQ(checks, LoginGuard::kFailuresBeforeLock);
    bool found = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        found = found || entry.path().filename() == LoginGuard::kStateFileName;
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace admin
