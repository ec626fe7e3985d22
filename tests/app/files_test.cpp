#include "app/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "tests/support/temp_dir.h"

namespace app {
namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

TEST(ReadWholeFileTest, TellsAMissingFileFromAnEmptyOne) {
    TempDir dir;
    WriteText(dir / "empty", "");
    WriteText(dir / "full", std::string("a\0b", 3));
    EXPECT_FALSE(ReadWholeFile(dir / "missing").has_value());
    ASSERT_TRUE(ReadWholeFile(dir / "empty").has_value());
    EXPECT_EQ(*ReadWholeFile(dir / "empty"), "");
    EXPECT_EQ(*ReadWholeFile(dir / "full"), std::string("a\0b", 3));
    EXPECT_FALSE(ReadWholeFile(dir.path()).has_value());
}

TEST(WriteFileAtomicTest, ReplacesContentAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir / "settings.json";
    WriteText(path, "old");
    ASSERT_TRUE(WriteFileAtomic(path, "new content"));
    EXPECT_EQ(ReadText(path), "new content");
    EXPECT_FALSE(IsFile(path + ".tmp"));
}

TEST(WriteFileAtomicTest, FailsIntoAMissingFolder) {
    TempDir dir;
    EXPECT_FALSE(WriteFileAtomic(dir / "no/such/file", "x"));
}

TEST(WriteFileAtomicTest, FailedMoveKeepsTheOldTargetAndRemovesTheTemporary) {
    TempDir dir;
    const std::string path = dir / "target";
    ASSERT_EQ(CreateDirectories(path + "/inside"), 0);  // a non-empty folder cannot be replaced
    EXPECT_FALSE(WriteFileAtomic(path, "x"));
    EXPECT_TRUE(IsDirectory(path + "/inside"));
    EXPECT_FALSE(IsFile(path + ".tmp"));
}

TEST(WriteFileAtomicTest, KilledWriterNeverLeavesATornFile) {
    TempDir dir;
    const std::string path = dir / "doc";
    const std::string first(256 * 1024, 'a');
    const std::string second(512 * 1024, 'b');
    ASSERT_TRUE(WriteFileAtomic(path, first));
    std::mt19937 random(42);
    for (int round = 0; round < 15; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) (void)WriteFileAtomic(path, i % 2 ? first : second);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        std::string now = ReadText(path);
        EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST(WriteFileAtomicTest, LinkPlantedAtTheTemporaryIsNeverFollowed) {
    TempDir dir;
    const std::string path = dir / "settings.json";
    const std::string outside = dir / "outside";
    WriteText(outside, "precious");
    ASSERT_EQ(::symlink(outside.c_str(), (path + ".tmp").c_str()), 0);
    ASSERT_TRUE(WriteFileAtomic(path, "new content"));
    EXPECT_EQ(ReadText(outside), "precious");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadText(path), "new content");
    EXPECT_FALSE(IsFile(path + ".tmp"));
}

TEST(WriteFileAtomicTest, StaleTemporaryLeftByACrashIsReplaced) {
    TempDir dir;
    const std::string path = dir / "doc";
    WriteText(path + ".tmp", "half a docu");
    ASSERT_TRUE(WriteFileAtomic(path, "whole"));
    EXPECT_EQ(ReadText(path), "whole");
    EXPECT_FALSE(IsFile(path + ".tmp"));
}

TEST(WriteFileAtomicTest, NewFileGetsTheModeAskedFor) {
    TempDir dir;
    const std::string path = dir / "secret";
    WriteText(path, "old, readable by all");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(WriteFileAtomic(path, "hash", 0600));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

struct OwnFileCase {
    const char* name;
    std::function<void(const TempDir&, const std::string& path)> make;
    ReadStatus status;
    std::string bytes;
};

class ReadOwnFileTest : public ::testing::TestWithParam<OwnFileCase> {};

TEST_P(ReadOwnFileTest, TellsReadFromAbsentFromUnreadable) {
    TempDir dir;
    const std::string path = dir / "file";
    GetParam().make(dir, path);
    ReadResult result = ReadOwnFile(path);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.bytes, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOwnFileTest,
    ::testing::Values(
        OwnFileCase{"Missing", [](const TempDir&, const std::string&) {}, ReadStatus::Absent, ""},
        OwnFileCase{"Empty", [](const TempDir&, const std::string& p) { WriteText(p, ""); }, ReadStatus::Read, ""},
        OwnFileCase{"Bytes", [](const TempDir&, const std::string& p) { WriteText(p, std::string("a\0b", 3)); },
                    ReadStatus::Read, std::string("a\0b", 3)},
        OwnFileCase{"Folder", [](const TempDir&, const std::string& p) { (void)CreateDirectories(p); },
                    ReadStatus::Unreadable, ""},
        OwnFileCase{"LinkToAFile",
                    [](const TempDir& d, const std::string& p) {
                        WriteText(d / "target", "elsewhere");
                        (void)::symlink((d / "target").c_str(), p.c_str());
                    },
                    ReadStatus::Unreadable, ""},
        OwnFileCase{"DanglingLink",
                    [](const TempDir& d, const std::string& p) { (void)::symlink((d / "none").c_str(), p.c_str()); },
                    ReadStatus::Unreadable, ""},
        OwnFileCase{"Fifo", [](const TempDir&, const std::string& p) { (void)::mkfifo(p.c_str(), 0600); },
                    ReadStatus::Unreadable, ""}),
    [](const auto& info) { return info.param.name; });

TEST(CreateFreshFileTest, ReplacesAStaleFileAndNeverFollowsALink) {
    TempDir dir;
    const std::string path = dir / "x.part";
    const std::string outside = dir / "outside";
    WriteText(outside, "precious");
    ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
    int fd = CreateFreshFile(path, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(ReadText(outside), "precious");
    EXPECT_EQ(ReadText(path), "new");
    fd = CreateFreshFile(path, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ReadText(path), "");
}

TEST(CreateDirectoriesTest, MakesEveryParentAndAcceptsAnExistingFolder) {
    TempDir dir;
    EXPECT_EQ(CreateDirectories(dir / "a/b/c"), 0);
    EXPECT_TRUE(IsDirectory(dir / "a/b/c"));
    EXPECT_EQ(CreateDirectories(dir / "a/b/c"), 0);
    WriteText(dir / "file", "x");
    EXPECT_NE(CreateDirectories(dir / "file/sub"), 0);
    EXPECT_TRUE(IsFile(dir / "file"));
    EXPECT_FALSE(IsDirectory(dir / "file"));
}

}  // namespace
}  // namespace app
