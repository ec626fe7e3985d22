#include "app/hand_off.h"
#include "app/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include "app/files.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::WriteText;

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(InstanceDirTest, RuntimeFolderGetsAPrivateSubfolder) {
    TempDir dir;
    auto made = InstanceDirUnder(dir.path(), "/nonexistent");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, dir / "vandrel-browser");
    EXPECT_EQ(ModeOf(*made), 0700u);
}

TEST(InstanceDirTest, WithoutRuntimeFolderUsesTmpWithTheUserId) {
    TempDir dir;
    auto made = InstanceDirUnder("", dir.path());
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, dir / ("vandrel-browser-" + std::to_string(::getuid())));
}

TEST(InstanceDirTest, OurFolderWithLoosePermissionsIsMadePrivate) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "vandrel-browser").c_str(), 0777), 0);
    ::chmod((dir / "vandrel-browser").c_str(), 0777);
    ASSERT_TRUE(InstanceDirUnder(dir.path(), ""));
    EXPECT_EQ(ModeOf(dir / "vandrel-browser"), 0700u);
}

TEST(InstanceDirTest, LinkOrFileInItsPlaceIsRefused) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0700), 0);
    CreateDirectories(dir / "a");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "a/vandrel-browser").c_str()), 0);
    EXPECT_FALSE(InstanceDirUnder(dir / "a", ""));
    CreateDirectories(dir / "b");
    WriteText(dir / "b/vandrel-browser", "x");
    EXPECT_FALSE(InstanceDirUnder(dir / "b", ""));
}

TEST(InstanceDirTest, FolderOwnedBySomeoneElseIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "vandrel-browser").c_str(), 0700), 0);
    ASSERT_EQ(::chown((dir / "vandrel-browser").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(InstanceDirUnder(dir.path(), ""));
}

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    TempDir dir;
    InstanceLock first, second;
    EXPECT_EQ(first.TryAcquire(dir.path()), InstanceLock::Result::Acquired);
    EXPECT_EQ(second.TryAcquire(dir.path()), InstanceLock::Result::HeldElsewhere);
    first.Release();
    EXPECT_EQ(second.TryAcquire(dir.path()), InstanceLock::Result::Acquired);
}

TEST(InstanceLockTest, LockOfAProcessThatDiedIsFree) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        InstanceLock held;
        held.TryAcquire(dir.path());
        (void)!::write(ready[1], "x", 1);
        ::pause();
        _exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    InstanceLock mine;
    EXPECT_EQ(mine.TryAcquire(dir.path()), InstanceLock::Result::HeldElsewhere);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.TryAcquire(dir.path()), InstanceLock::Result::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(InstanceLockTest, WaitTakesOverWhenTheHolderLetsGoAndGivesUpAtTheLimit) {
    TempDir dir;
    InstanceLock first, second;
    ASSERT_EQ(first.TryAcquire(dir.path()), InstanceLock::Result::Acquired);
    EXPECT_FALSE(second.WaitAcquire(dir.path(), 150ms));
    std::thread releaser([&] {
        std::this_thread::sleep_for(200ms);
        first.Release();
    });
    EXPECT_TRUE(second.WaitAcquire(dir.path(), 5000ms));
    releaser.join();
}

TEST(InstanceLockTest, RunningIsToldWithoutCreatingAnything) {
    TempDir dir;
    EXPECT_FALSE(IsInstanceRunning(dir / "vandrel-browser"));
    EXPECT_FALSE(IsDirectory(dir / "vandrel-browser"));
    EXPECT_FALSE(IsInstanceRunning(dir.path()));
    EXPECT_FALSE(IsFile(dir / "instance.lock"));
    InstanceLock held;
    ASSERT_EQ(held.TryAcquire(dir.path()), InstanceLock::Result::Acquired);
    EXPECT_TRUE(IsInstanceRunning(dir.path()));
    held.Release();
    EXPECT_FALSE(IsInstanceRunning(dir.path()));
}

TEST(InstanceLockTest, UnusableFolderFails) {
    TempDir dir;
    InstanceLock lock;
    EXPECT_EQ(lock.TryAcquire(dir / "missing"), InstanceLock::Result::Failed);
}

class HandoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        socketPath_ = dir_ / "instance.sock";
        ASSERT_TRUE(server_.Start(socketPath_, [this](std::string text) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(std::move(text));
            changed_.notify_all();
        }));
    }

    bool WaitForCount(size_t count, std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
    }

    int Connect() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socketPath_.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }

    void SendRaw(const std::string& bytes) {
        int fd = Connect();
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        char sink;
        ::recv(fd, &sink, 1, 0);  // the server closes when it is done with us
        ::close(fd);
    }

    TempDir dir_;
    std::string socketPath_;
    HandoffServer server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> received_;
};

TEST_F(HandoffTest, ForwardedLineArrivesWhole) {
    const std::string line = "\"https://مثال.example/?a=1\" \"--panel\" ";
    EXPECT_TRUE(SendHandoff(socketPath_, line, 3, 10ms));
    ASSERT_TRUE(WaitForCount(1));
    EXPECT_EQ(received_[0], line);
}

TEST_F(HandoffTest, EmptyLineIsDelivered) {
    EXPECT_TRUE(SendHandoff(socketPath_, "", 3, 10ms));
    ASSERT_TRUE(WaitForCount(1));
    EXPECT_EQ(received_[0], "");
}

TEST_F(HandoffTest, ForeignDamagedAndOversizedFramesAreDroppedAndServingGoesOn) {
    std::string foreignTag = EncodeHandoffFrame("\"http://evil/\" ");
    foreignTag[0] = 0x54;
    SendRaw(foreignTag);
    std::string oversized = EncodeHandoffFrame("");
    oversized[7] = 0x7f;  // claims ~2 GB
    SendRaw(oversized + "abc");
    std::string cutShort = EncodeHandoffFrame("\"http://a/\" ");
    SendRaw(cutShort.substr(0, cutShort.size() - 3));
    SendRaw("\x01\x02");
    EXPECT_TRUE(SendHandoff(socketPath_, "\"ok\" ", 3, 10ms));
    ASSERT_TRUE(WaitForCount(1));
    EXPECT_EQ(received_, std::vector<std::string>{"\"ok\" "});
}

TEST_F(HandoffTest, SilentClientDoesNotBlockTheNextOneForLong) {
    int silent = Connect();
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SendHandoff(socketPath_, "\"after\" ", 3, 10ms));
    ASSERT_TRUE(WaitForCount(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4000ms);
    ::close(silent);
}

TEST(HandoffServerTest, SocketFileLeftByACrashIsReplaced) {
    TempDir dir;
    const std::string path = dir / "instance.sock";
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);  // the file stays, nobody listens
    }
    EXPECT_FALSE(SendHandoff(path, "\"x\" ", 2, 10ms));
    std::promise<std::string> got;
    HandoffServer server;
    ASSERT_TRUE(server.Start(path, [&got](std::string text) { got.set_value(text); }));
    EXPECT_TRUE(SendHandoff(path, "\"x\" ", 3, 10ms));
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), "\"x\" ");
    server.Stop();
    EXPECT_FALSE(IsFile(path));
}

TEST(HandoffSenderTest, GivesUpAfterItsTriesWhenNobodyListens) {
    TempDir dir;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendHandoff(dir / "instance.sock", "\"x\" ", 5, 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
}

}  // namespace
}  // namespace app
