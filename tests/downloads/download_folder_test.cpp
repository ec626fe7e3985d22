#include "downloads/download_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "app/files.h"
#include "app/folders.h"
#include "tests/support/temp_dir.h"

namespace downloads {
namespace {

using testing_support::TempDir;
using testing_support::WriteText;

struct UniqueCase {
    const char* name;
    std::string fileName;
    std::vector<std::string> existingFiles;
    std::vector<std::string> existingFolders;
    std::string expected;
};

class UniquePathTest : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(UniquePathTest, NumbersTheNameUntilItIsFree) {
    TempDir dir;
    for (const auto& name : GetParam().existingFiles) WriteText(dir / name, "x");
    for (const auto& name : GetParam().existingFolders) ASSERT_EQ(app::CreateDirectories(dir / name), 0);
    EXPECT_EQ(UniquePath(dir.path(), GetParam().fileName), dir / GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UniquePathTest,
    ::testing::Values(UniqueCase{"FreeNameKept", "report.pdf", {}, {}, "report.pdf"},
                      UniqueCase{"TakenNameNumbered", "report.pdf", {"report.pdf"}, {}, "report (1).pdf"},
                      UniqueCase{"NextFreeNumber", "report.pdf", {"report.pdf", "report (1).pdf"}, {}, "report (2).pdf"},
                      UniqueCase{"LeadingDotIsNoExtension", ".profile", {".profile"}, {}, ".profile (1)"},
                      UniqueCase{"OnlyTheLastDotSplits", "data.tar.gz", {"data.tar.gz"}, {}, "data.tar (1).gz"},
                      UniqueCase{"NoExtension", "README", {"README"}, {}, "README (1)"},
                      UniqueCase{"FolderOfThatNameIsTaken", "report.pdf", {}, {"report.pdf"}, "report (1).pdf"},
                      UniqueCase{"OtherNamesDoNotMatter", "a.txt", {"b.txt", "a (1).txt"}, {}, "a.txt"}),
    [](const auto& info) { return info.param.name; });

TEST(UniquePathTest, StopsAtNineHundredNinetyNine) {
    TempDir dir;
    WriteText(dir / "clip.mp3", "x");
    for (int n = 1; n <= 999; ++n) WriteText(dir / ("clip (" + std::to_string(n) + ").mp3"), "x");
    EXPECT_EQ(UniquePath(dir.path(), "clip.mp3"), dir / "clip (999).mp3");
}

struct NameCase {
    const char* name;
    std::string suggested;
    std::string fileName;
};

class SuggestedFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SuggestedFileNameTest, TakesTheLastPieceOrDownload) {
    EXPECT_EQ(SuggestedFileName(GetParam().suggested), GetParam().fileName);
}

INSTANTIATE_TEST_SUITE_P(Cases, SuggestedFileNameTest,
                         ::testing::Values(NameCase{"FullPath", "/home/a/Downloads/report.pdf", "report.pdf"},
                                           NameCase{"BackslashPath", "C:\\Users\\a\\setup.exe", "setup.exe"},
                                           NameCase{"BareName", "photo.jpg", "photo.jpg"},
                                           NameCase{"Empty", "", "download"},
                                           NameCase{"EndsWithSlash", "/tmp/", "download"},
                                           NameCase{"ParentFolder", "/tmp/..", "download"},
                                           NameCase{"Dot", ".", "download"}),
                         [](const auto& info) { return info.param.name; });

class DownloadFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::SetFolderBasesForTesting({dir / "machine", dir / "data", dir / "config", dir / "home"});
    }
    TempDir dir;
};

TEST_F(DownloadFolderTest, EmptySettingIsTheUsersDownloadsFolder) {
    EXPECT_EQ(DownloadFolder({{"download_path", ""}}), dir / "home/Downloads");
    EXPECT_TRUE(app::IsDirectory(dir / "home/Downloads"));
}

TEST_F(DownloadFolderTest, MissingFolderIsCreatedWithItsParents) {
    EXPECT_EQ(DownloadFolder({{"download_path", dir / "a/b/c"}}), dir / "a/b/c");
    EXPECT_TRUE(app::IsDirectory(dir / "a/b/c"));
}

TEST_F(DownloadFolderTest, FolderThatCannotBeMadeFallsBackToDownloads) {
    WriteText(dir / "file", "x");
    EXPECT_EQ(DownloadFolder({{"download_path", dir / "file/sub"}}), dir / "home/Downloads");
}

TEST_F(DownloadFolderTest, SettingOfTheWrongTypeFallsBackToDownloads) {
    EXPECT_EQ(DownloadFolder({{"download_path", 42}}), dir / "home/Downloads");
}

}  // namespace
}  // namespace downloads
