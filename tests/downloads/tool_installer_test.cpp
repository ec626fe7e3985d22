#include "downloads/tool_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/files.h"
#include "downloads/tool_paths.h"
#include "tests/downloads/manager_fixture.h"
#include "tests/support/http_server.h"

namespace downloads {
namespace {

using testing_support::ReadText;
using testing_support::WriteText;

constexpr const char* kYtDlpBody = "#!/bin/sh\necho fetched yt-dlp\n";

using EntryList = std::vector<std::pair<std::string, std::string>>;

bool Executable(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// Builds the converter's archive as its publisher lays it out, with the system's tar.
std::string MakeArchive(const std::string& work, const std::string& topFolder) {
    const std::string bin = work + "/src/" + topFolder + "/bin";
    EXPECT_EQ(app::CreateDirectories(bin), 0);
    WriteText(bin + "/ffmpeg", "#!/bin/sh\necho ffmpeg\n");
    WriteText(bin + "/ffprobe", "#!/bin/sh\necho ffprobe\n");
    WriteText(work + "/src/" + topFolder + "/LICENSE.txt", "GPL");
    const std::string archive = work + "/archive.tar.xz";
    const std::string command = "tar -cJf '" + archive + "' -C '" + work + "/src' '" + topFolder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return *app::ReadWholeFile(archive);
}

class ToolInstallerTest : public testing::ManagerFixture {
protected:
    void SetUp() override {
        archive = MakeArchive(work.path(), "ffmpeg-master-latest-linux64-gpl");
        server.server().Get(kYtDlpDownloadPath, [this](const httplib::Request&, httplib::Response& response) {
            ++ytDlpRequests;
            if (ytDlpStatus != 200) {
                response.status = ytDlpStatus;
                return;
            }
            if (slowYtDlp) {
                // Large and slow, so that a test can act while it downloads.
                response.set_content_provider(
                    64 << 20, "application/octet-stream",
                    [this](size_t offset, size_t, httplib::DataSink& sink) {
                        std::string chunk(16384, 'y');
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        servedBytes = offset + chunk.size();
                        return sink.write(chunk.data(), chunk.size());
                    });
                return;
            }
            response.set_content(kYtDlpBody, "application/octet-stream");
        });
        server.server().Get(kFfmpegDownloadPath, [this](const httplib::Request&, httplib::Response& response) {
            ++ffmpegRequests;
            response.set_content(archive, "application/x-xz");
        });
        ASSERT_TRUE(server.Start());
        ManagerFixture::SetUp();
    }

    std::string ToolsBaseUrl() override { return server.Url(""); }

    // Installs and waits for the completion and its toast.
    bool Install(bool withFfmpeg) {
        std::atomic<int> result{-1};
        manager->InstallTools(withFfmpeg, [&](bool ok) { result = ok ? 1 : 0; });
        EXPECT_TRUE(WaitFor([&] { return result != -1 && !Toasts().empty(); }));
        return result == 1;
    }

    // Name and state of every entry, newest first.
    EntryList Entries() {
        EntryList entries;
        for (const auto& item : manager->ItemsJson()) {
            EXPECT_EQ(item["kind"], "tool");
            entries.emplace_back(item["name"], item["state"]);
        }
        return entries;
    }

    testing_support::TempDir work;
    testing_support::LocalHttpServer server;
    std::string archive;
    std::atomic<int> ytDlpRequests{0}, ffmpegRequests{0};
    std::atomic<int> ytDlpStatus{200};
    std::atomic<bool> slowYtDlp{false};
    std::atomic<size_t> servedBytes{0};
};

TEST_F(ToolInstallerTest, InstallsTheDownloaderAndTheConverterIntoTheToolsFolder) {
    EXPECT_TRUE(Install(true));
    const std::string tools = dir / "tools";
    EXPECT_EQ(ReadText(tools + "/yt-dlp"), kYtDlpBody);
    EXPECT_TRUE(Executable(tools + "/yt-dlp"));
    EXPECT_EQ(ReadText(tools + "/ffmpeg"), "#!/bin/sh\necho ffmpeg\n");
    EXPECT_TRUE(Executable(tools + "/ffmpeg"));
    EXPECT_TRUE(Executable(tools + "/ffprobe"));
    EXPECT_FALSE(app::IsDirectory(tools + "/ffmpeg_tmp"));
    EXPECT_FALSE(app::IsFile(tools + "/ffmpeg.tar.xz"));
    EXPECT_FALSE(app::IsFile(tools + "/LICENSE.txt"));
    EXPECT_EQ(Entries(), (EntryList{{"ffmpeg", "done"}, {"yt-dlp", "done"}}));
    EXPECT_EQ(manager->ItemsJson()[1]["received"], std::string(kYtDlpBody).size());
    EXPECT_EQ(Toasts(), std::vector<std::string>{"tools_ready"});
    EXPECT_EQ(Sent("downloadStarted").size(), 1u);
    EXPECT_FALSE(manager->ToolsInstalling());
}

TEST_F(ToolInstallerTest, ConverterAlreadyPresentFetchesOnlyTheDownloader) {
    ASSERT_EQ(app::CreateDirectories(dir / "tools"), 0);
    WriteText(dir / "tools/ffmpeg", "old");
    EXPECT_TRUE(Install(true));
    EXPECT_EQ(ytDlpRequests, 1);
    EXPECT_EQ(ffmpegRequests, 0);
    EXPECT_EQ(ReadText(dir / "tools/ffmpeg"), "old");
    EXPECT_EQ(Entries(), (EntryList{{"yt-dlp", "done"}}));
    EXPECT_EQ(Toasts(), std::vector<std::string>{"tools_ready"});
}

TEST_F(ToolInstallerTest, DownloaderIsFetchedAgainEvenBesideTheExecutable) {
    ASSERT_EQ(app::CreateDirectories(dir / "exe"), 0);
    WriteText(dir / "exe/yt-dlp", "beside");
    const ToolFolders folders{dir / "exe", dir / "tools"};
    EXPECT_EQ(ToolPath(folders, kYtDlpName), dir / "exe/yt-dlp");
    EXPECT_TRUE(Install(false));
    EXPECT_EQ(ytDlpRequests, 1);
    EXPECT_EQ(ffmpegRequests, 0);
    EXPECT_EQ(ReadText(dir / "tools/yt-dlp"), kYtDlpBody);
    EXPECT_EQ(ToolPath(folders, kYtDlpName), dir / "exe/yt-dlp");
}

TEST_F(ToolInstallerTest, FailedDownloaderEndsTheInstallation) {
    ytDlpStatus = 404;
    EXPECT_FALSE(Install(true));
    EXPECT_EQ(ffmpegRequests, 0);
    EXPECT_EQ(Entries(), (EntryList{{"yt-dlp", "failed"}}));
    EXPECT_EQ(Toasts(), std::vector<std::string>{"tools_failed"});
    EXPECT_FALSE(app::IsFile(dir / "tools/yt-dlp"));
}

TEST_F(ToolInstallerTest, ArchiveThatDoesNotUnpackFailsAndLeavesNothing) {
    archive = "not an archive";
    EXPECT_FALSE(Install(true));
    EXPECT_EQ(Entries(), (EntryList{{"ffmpeg", "failed"}, {"yt-dlp", "done"}}));
    EXPECT_FALSE(app::IsDirectory(dir / "tools/ffmpeg_tmp"));
    EXPECT_FALSE(app::IsFile(dir / "tools/ffmpeg.tar.xz"));
    EXPECT_FALSE(app::IsFile(dir / "tools/ffmpeg"));
    EXPECT_EQ(Toasts(), std::vector<std::string>{"tools_failed"});
}

TEST_F(ToolInstallerTest, LinksInTheArchiveAreNotTakenForTools) {
    const std::string top = work / "evil/src/top/bin";
    ASSERT_EQ(app::CreateDirectories(top), 0);
    WriteText(work / "outside", "keep me");
    ::chmod((work / "outside").c_str(), 0600);
    ASSERT_EQ(::symlink((work / "outside").c_str(), (top + "/ffmpeg").c_str()), 0);
    const std::string command = "tar -cJf '" + work / "evil.tar.xz" + "' -C '" + work / "evil/src" + "' top";
    ASSERT_EQ(std::system(command.c_str()), 0);
    archive = *app::ReadWholeFile(work / "evil.tar.xz");
    EXPECT_FALSE(Install(true));
    struct stat info;
    ASSERT_EQ(::stat((work / "outside").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(app::IsFile(dir / "tools/ffmpeg"));
}

TEST_F(ToolInstallerTest, CancellingTheDownloaderEntryEndsWithoutTheConverter) {
    slowYtDlp = true;
    std::atomic<int> result{-1};
    manager->InstallTools(true, [&](bool ok) { result = ok ? 1 : 0; });
    ASSERT_TRUE(WaitFor([&] { return manager->FindItem(1) && servedBytes > 0; }));
    manager->Cancel(1);
    ASSERT_TRUE(WaitFor([&] { return result != -1 && !Toasts().empty(); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Entries(), (EntryList{{"yt-dlp", "cancelled"}}));
    EXPECT_EQ(ffmpegRequests, 0);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"tools_failed"});
    EXPECT_FALSE(app::IsFile(dir / "tools/yt-dlp"));
    EXPECT_FALSE(app::IsFile(dir / "tools/yt-dlp.part"));
}

TEST_F(ToolInstallerTest, SecondInstallationWhileOneRunsIsRefusedAtOnce) {
    slowYtDlp = true;
    std::atomic<int> first{-1};
    manager->InstallTools(false, [&](bool ok) { first = ok ? 1 : 0; });
    ASSERT_TRUE(WaitFor([&] { return manager->FindItem(1) != nullptr; }));
    bool called = false, second = true;
    manager->InstallTools(true, [&](bool ok) {
        called = true;
        second = ok;
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(second);
    EXPECT_EQ(Sent("downloadStarted").size(), 1u);
    manager->Cancel(1);
    ASSERT_TRUE(WaitFor([&] { return first != -1 && !Toasts().empty(); }));
    EXPECT_EQ(ytDlpRequests, 1);
    EXPECT_FALSE(manager->ToolsInstalling());
}

struct GateCase {
    const char* name;
    std::vector<uint64_t> calls;
    std::vector<bool> passed;
};

class ProgressGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(ProgressGateTest, FirstCallPassesThenOnlyAfterMoreThanTheInterval) {
    ProgressGate gate(300);
    std::vector<bool> passed;
    for (uint64_t now : GetParam().calls) passed.push_back(gate.Pass(now));
    EXPECT_EQ(passed, GetParam().passed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressGateTest,
                         ::testing::Values(GateCase{"FirstAlways", {0}, {true}},
                                           GateCase{"BurstWithinTheInterval", {1000, 1001, 1200, 1300}, {true, false, false, false}},
                                           GateCase{"JustOverTheInterval", {1000, 1301, 1601, 1602}, {true, true, false, true}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace downloads
