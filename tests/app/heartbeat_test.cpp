#include "app/heartbeat.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstddef>
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace app {
namespace {

using testing_support::TempDir;
using testing_support::WriteText;

struct timespec ModifiedAt(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

void SetOld(const std::string& path) {
    const struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(HeartbeatTest, MakesAPrivateFileAndEachBeatRenewsItsTime) {
    TempDir dir;
    Heartbeat heartbeat;
    ASSERT_TRUE(heartbeat.Open(dir.path()));
    const std::string path = dir / kHeartbeatFile;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(ModifiedAt(path).tv_sec, 1000) << "the first beat comes with the opening";

    SetOld(path);
    heartbeat.Beat();
    EXPECT_GT(ModifiedAt(path).tv_sec, 1000);
}

struct ForeignCase {
    const char* name;
    // Puts something other than our own plain file where the heartbeat goes.
    void (*plant)(const TempDir& dir);
};

class HeartbeatRefusesTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(HeartbeatRefusesTest, AndItsBeatsTouchNothing) {
    TempDir dir;
    WriteText(dir / "elsewhere", "");
    SetOld(dir / "elsewhere");
    GetParam().plant(dir);
    Heartbeat heartbeat;
    EXPECT_FALSE(heartbeat.Open(dir.path()));
    heartbeat.Beat();
    EXPECT_EQ(ModifiedAt(dir / "elsewhere").tv_sec, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Plants, HeartbeatRefusesTest,
    ::testing::Values(
        ForeignCase{"ALinkToAFileElsewhere",
                    [](const TempDir& dir) {
                        ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / kHeartbeatFile).c_str()), 0);
                    }},
        ForeignCase{"APipe",
                    [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / kHeartbeatFile).c_str(), 0600), 0); }},
        ForeignCase{"AFolder",
                    [](const TempDir& dir) { ASSERT_EQ(::mkdir((dir / kHeartbeatFile).c_str(), 0700), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A service manager's watchdog hears every beat; the address may be a path or abstract.
class HeartbeatNotifiesTest : public ::testing::TestWithParam<bool> {};

TEST_P(HeartbeatNotifiesTest, EveryBeatSaysWatchdogAtTheSocket) {
    TempDir dir;
    const bool abstract = GetParam();
    const std::string name = abstract ? "@vandrel-test-" + std::to_string(::getpid()) : dir / "notify";
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path, name.size());
    if (abstract) address.sun_path[0] = '\0';
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
              0);
    auto heard = [&] {
        char got[64] = {};
        const long n = ::recv(listener, got, sizeof got, 0);
        return n > 0 ? std::string(got, static_cast<size_t>(n)) : std::string();
    };
    Heartbeat heartbeat;
    ASSERT_TRUE(heartbeat.NotifyTo(name));
    EXPECT_EQ(heard(), "WATCHDOG=1");
    heartbeat.Beat();
    EXPECT_EQ(heard(), "WATCHDOG=1");
    EXPECT_EQ(heard(), "");
    ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(Addresses, HeartbeatNotifiesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Abstract" : "Path"; });

TEST(HeartbeatTest, AnAddressThatCannotBeOneIsRefused) {
    Heartbeat heartbeat;
    for (const std::string& bad : {std::string(), std::string("relative/notify"), std::string("@"),
                                   "/" + std::string(200, 'x')})
        EXPECT_FALSE(heartbeat.NotifyTo(bad)) << bad;
}

TEST(HeartbeatTest, TheNotifySocketIsTakenOutOfTheEnvironment) {
    ASSERT_EQ(::setenv("NOTIFY_SOCKET", "/run/systemd/notify", 1), 0);
    EXPECT_EQ(TakeNotifySocket(), "/run/systemd/notify");
    EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr);
    EXPECT_EQ(TakeNotifySocket(), "");
}

}  // namespace
}  // namespace app
