#include "app/heartbeat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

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

}  // namespace
}  // namespace app
