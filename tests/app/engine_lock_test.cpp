#include "app/engine_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/folders.h"
#include "app/files.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

class EngineLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::UseFoldersIn(dir_);
        lockPath_ = dir_ / "lockfile";
    }

    // Another process holds the lock until the returned pid is killed.
    pid_t HoldInChild() {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        if (child == 0) {
            int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT, 0600);
            ::flock(fd, LOCK_EX);
            (void)!::write(ready[1], "x", 1);
            ::pause();
            _exit(0);
        }
        char byte;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    }

    std::string LogText() { return ReadText(DataDir() + "/browser.log"); }

    TempDir dir_;
    std::string lockPath_;
};

TEST_F(EngineLockTest, MissingOrUnheldFileIsNoReasonToWait) {
    int sleeps = 0;
    auto sleep = [&](std::chrono::milliseconds) { ++sleeps; };
    EXPECT_EQ(WaitForEngineLock(lockPath_, sleep), 0);
    WriteText(lockPath_, "");
    EXPECT_EQ(WaitForEngineLock(lockPath_, sleep), 0);
    EXPECT_EQ(sleeps, 0);
    EXPECT_EQ(LogText(), "");
}

TEST_F(EngineLockTest, LockThatStaysHeldCosts75PausesAndOneLogLine) {
    pid_t holder = HoldInChild();
    std::vector<std::chrono::milliseconds> pauses;
    EXPECT_EQ(WaitForEngineLock(lockPath_, [&](std::chrono::milliseconds p) { pauses.push_back(p); }), 75);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(pauses.size(), 75u);
    EXPECT_EQ(pauses.front(), std::chrono::milliseconds(200));
    std::string log = LogText();
    EXPECT_NE(log.find("Waiting for the previous engine to exit\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Waiting", log.find("Waiting") + 1), std::string::npos);
}

TEST_F(EngineLockTest, WaitEndsWhenThePreviousEngineGoes) {
    pid_t holder = HoldInChild();
    int pauses = WaitForEngineLock(lockPath_, [&](std::chrono::milliseconds) {
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
            holder = 0;
        }
    });
    EXPECT_EQ(pauses, 1);
}

}  // namespace
}  // namespace app
