#include "app/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST(CreateDirectoriesTest, PrivateFoldersAreMadeWithTheModeGiven) {
    TempDir dir;
    const mode_t old = ::umask(022);
    EXPECT_EQ(CreateDirectories(dir / "p/q", 0700), 0);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "p").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "p/q").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace app
