#include "downloads/tool_paths.h"

#include <gtest/gtest.h>

#include "app/files.h"
#include "tests/support/temp_dir.h"

namespace downloads {
namespace {

using testing_support::TempDir;
using testing_support::WriteText;

class ToolPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(app::CreateDirectories(dir / "exe/tools"), 0);
        ASSERT_EQ(app::CreateDirectories(dir / "data/tools"), 0);
    }
    TempDir dir;
    ToolFolders folders{dir / "exe", dir / "data/tools"};
};

TEST_F(ToolPathTest, NoCopyAnywhereMeansTheInstallersPlace) {
    EXPECT_EQ(ToolPath(folders, "yt-dlp"), dir / "data/tools/yt-dlp");
    EXPECT_FALSE(HasTool(folders, "yt-dlp"));
}

TEST_F(ToolPathTest, CopyNextToTheExecutableComesFirst) {
    for (const char* place : {"data/tools/yt-dlp", "exe/tools/yt-dlp", "exe/yt-dlp"}) WriteText(dir / place, "x");
    EXPECT_EQ(ToolPath(folders, "yt-dlp"), dir / "exe/yt-dlp");
    EXPECT_TRUE(HasTool(folders, "yt-dlp"));
}

TEST_F(ToolPathTest, ExecutablesToolsFolderComesBeforeTheDataFolder) {
    for (const char* place : {"data/tools/ffmpeg", "exe/tools/ffmpeg"}) WriteText(dir / place, "x");
    EXPECT_EQ(ToolPath(folders, "ffmpeg"), dir / "exe/tools/ffmpeg");
}

TEST_F(ToolPathTest, FolderOfThatNameIsNoTool) {
    ASSERT_EQ(app::CreateDirectories(dir / "exe/yt-dlp"), 0);
    WriteText(dir / "data/tools/yt-dlp", "x");
    EXPECT_EQ(ToolPath(folders, "yt-dlp"), dir / "data/tools/yt-dlp");
}

}  // namespace
}  // namespace downloads
