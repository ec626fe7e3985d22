#include "app/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/files.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

using testing_support::TempDir;
using testing_support::WriteText;

FolderBases BasesIn(const TempDir& dir) {
    FolderBases bases;
    bases.machineData = dir / "var-lib";
    bases.userData = dir / "home/.local/share";
    bases.userConfig = dir / "home/.config";
    bases.home = dir / "home";
    CreateDirectories(bases.machineData);
    CreateDirectories(bases.home);
    return bases;
}

TEST(FoldersTest, WritableMachineFolderIsTheDataFolderAndTheProbeIsGone) {
    TempDir dir;
    Folders folders(BasesIn(dir));
    EXPECT_EQ(folders.DataDir(), dir / "var-lib/vandrel-browser");
    EXPECT_TRUE(IsDirectory(folders.DataDir()));
    EXPECT_FALSE(IsFile(folders.DataDir() + "/.write_test"));
    EXPECT_EQ(folders.ToolsDir(), dir / "var-lib/vandrel-browser/tools");
    EXPECT_TRUE(IsDirectory(folders.ToolsDir()));
}

TEST(FoldersTest, MachineFolderThatCannotBeMadeFallsBackToTheUserFolder) {
    TempDir dir;
    FolderBases bases = BasesIn(dir);
    WriteText(bases.machineData + "/vandrel-browser", "a file where the folder should be");
    Folders folders(bases);
    EXPECT_EQ(folders.DataDir(), dir / "home/.local/share/vandrel-browser");
    EXPECT_TRUE(IsDirectory(folders.DataDir()));
    EXPECT_EQ(folders.LocalDir(), folders.DataDir());
}

TEST(FoldersTest, ReadOnlyMachineFolderFallsBackToTheUserFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    TempDir dir;
    FolderBases bases = BasesIn(dir);
    ASSERT_EQ(CreateDirectories(bases.machineData + "/vandrel-browser"), 0);
    ::chmod((bases.machineData + "/vandrel-browser").c_str(), 0555);
    Folders folders(bases);
    EXPECT_EQ(folders.DataDir(), dir / "home/.local/share/vandrel-browser");
}

TEST(FoldersTest, DataFolderIsDecidedOnceForTheProcess) {
    TempDir dir;
    FolderBases bases = BasesIn(dir);
    Folders folders(bases);
    const std::string first = folders.DataDir();
    ::rename((bases.machineData + "/vandrel-browser").c_str(), (bases.machineData + "/moved").c_str());
    EXPECT_EQ(folders.DataDir(), first);
}

TEST(FoldersTest, DownloadsFolderComesFromUserDirsAndIsCreated) {
    TempDir dir;
    FolderBases bases = BasesIn(dir);
    CreateDirectories(bases.userConfig);
    WriteText(bases.userConfig + "/user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
    Folders folders(bases);
    EXPECT_EQ(folders.DownloadsDir(), dir / "home/Téléchargements");
    EXPECT_TRUE(IsDirectory(dir / "home/Téléchargements"));
}

TEST(FoldersTest, WithoutAKnownDownloadsFolderTheProfileOneIsNamedButNotMade) {
    TempDir dir;
    Folders folders(BasesIn(dir));
    EXPECT_EQ(folders.DownloadsDir(), dir / "home/Downloads");
    EXPECT_FALSE(IsDirectory(dir / "home/Downloads"));
}

TEST(FoldersTest, ProcessFoldersFollowTheTestBases) {
    TempDir dir;
    SetFolderBasesForTesting(BasesIn(dir));
    EXPECT_EQ(DataDir(), dir / "var-lib/vandrel-browser");
    EXPECT_EQ(SettingsPath(), dir / "var-lib/vandrel-browser/settings.json");
    EXPECT_EQ(CloudCachePath(), dir / "var-lib/vandrel-browser/cloud.dat");
    EXPECT_EQ(LocalDir(), dir / "home/.local/share/vandrel-browser");
}

TEST(ExePathTest, NamesThisTestProgram) {
    EXPECT_TRUE(IsFile(ExePath()));
    EXPECT_EQ(ExePath().substr(0, ExeDir().size() + 1), ExeDir() + "/");
}

}  // namespace
}  // namespace app
