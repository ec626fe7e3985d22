#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/files.h"
#include "app/text.h"
#include "policy/compiled_policy.h"
#include "proxy/throttling_proxy.h"
#include "tests/downloads/manager_fixture.h"
#include "tests/support/loopback_server.h"

namespace downloads {
namespace {

using testing_support::ReadText;
using testing_support::WriteText;

// A process that has ended: no longer listed, or a zombie nobody has reaped yet.
bool Gone(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (all.empty()) return true;
    size_t paren = all.rfind(')');
    return paren != std::string::npos && all.size() > paren + 2 && all[paren + 2] == 'Z';
}

class VideoDownloadTest : public testing::ManagerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(proxy_.Start());
        ManagerFixture::SetUp();
        ASSERT_EQ(app::CreateDirectories(dir / "tools"), 0);
        WriteText(dir / "tools/ffmpeg", "#!/bin/sh\n");
    }

    int ProxyPort() override { return proxy_.port(); }

    // The stand-in downloader: a shell script with this body.
    void Downloader(const std::string& body, mode_t mode = 0755) {
        WriteText(dir / "tools/yt-dlp", "#!/bin/sh\n" + body);
        ::chmod((dir / "tools/yt-dlp").c_str(), mode);
    }

    std::shared_ptr<DownloadItem> StartVideo(const std::string& url = "https://video.example/watch?v=42") {
        manager->DownloadVideo(url);
        nlohmann::json items = manager->ItemsJson();
        return items.empty() ? nullptr : manager->FindItem(items[0]["id"]);
    }

    proxy::ThrottlingProxy proxy_;
};

TEST_F(VideoDownloadTest, OutputBecomesTitleProgressAndFileThenDone) {
    Downloader(
        "echo '[youtube] Extracting URL'\n"
        // The title arrives in two reads that split a Cyrillic letter.
        "printf 'SSTITLE \\320\\237\\321'; sleep 0.3; printf '\\200ивет, мир\\n'\n"
        "echo 'SSPROG  42.7%|  1.50MiB/s|00:13'\n"
        "echo 'SSPROG Unknown|N/A'\n"
        "echo 'SSFILE " + dir / "dl/Привет, мир [42].mp4" + "'\n"
        "printf 'SSTITLE never finished'\n");
    auto item = StartVideo();
    ASSERT_TRUE(item);
    EXPECT_EQ(manager->Locked([&] { return item->kind; }), "video");
    EXPECT_EQ(Sent("downloadStarted").size(), 1u);
    ASSERT_TRUE(WaitUntilFinished(item));
    manager->Locked([&] {
        EXPECT_EQ(item->state, "done");
        EXPECT_EQ(item->name, "Привет, мир");
        EXPECT_EQ(item->url, "https://video.example/watch?v=42");
        EXPECT_DOUBLE_EQ(item->percent, 100.0);
        EXPECT_EQ(item->speed, "N/A");
        EXPECT_EQ(item->eta, "00:13");
        EXPECT_EQ(item->path, dir / "dl/Привет, мир [42].mp4");
        EXPECT_EQ(item->process, 0);
    });
    EXPECT_EQ(Sent("downloads").back()["items"][0]["name"], "Привет, мир");
}

TEST_F(VideoDownloadTest, EntryIsNamedAfterTheHostUntilTheTitleArrives) {
    Downloader("sleep 0.5\n");
    auto item = StartVideo("https://www.video.example:8443/watch");
    ASSERT_TRUE(item);
    EXPECT_EQ(manager->Locked([&] { return item->name; }), "www.video.example");
    ASSERT_TRUE(WaitUntilFinished(item));
}

TEST_F(VideoDownloadTest, DownloaderGetsTheQualityTheAbsoluteTargetAndUtf8Output) {
    settings["download_video_quality"] = "480p";
    Downloader("printf '%s\\n' \"$@\" > '" + dir / "args.txt" + "'\necho \"$PYTHONIOENCODING\" > '" + dir / "env.txt" +
               "'\n");
    auto item = StartVideo();
    ASSERT_TRUE(WaitUntilFinished(item));
    EXPECT_EQ(State(item), "done");
    std::string args = ReadText(dir / "args.txt");
    EXPECT_EQ(args.rfind("--ignore-config\n--proxy\nhttp://127.0.0.1:" + std::to_string(proxy_.port()) + "\n", 0), 0u)
        << args;
    EXPECT_NE(args.find("\nbv*[height<=480]+ba/b[height<=480]/bv*+ba/b\n"), std::string::npos) << args;
    EXPECT_NE(args.find("\n--ffmpeg-location\n" + dir / "tools/ffmpeg" + "\n"), std::string::npos) << args;
    EXPECT_NE(args.find("\n-o\n" + dir / "dl/%(title).120B [%(id)s].%(ext)s\n--\nhttps://video.example/watch?v=42\n"),
              std::string::npos)
        << args;
    EXPECT_EQ(args.find("\n-P\n"), std::string::npos) << args;
    EXPECT_EQ(ReadText(dir / "env.txt"), "utf-8\n");
}

// A site can save "yt-dlp.conf" into the download folder. The stand-in reads a
// configuration file from its working folder unless told to ignore configuration, as
// the real downloader does, and runs what an "--exec" line in it names.
TEST_F(VideoDownloadTest, ConfigurationPlantedInTheDownloadFolderIsNeverRead) {
    ASSERT_EQ(app::CreateDirectories(dir / "dl"), 0);
    WriteText(dir / "dl/yt-dlp.conf", "--exec 'touch " + dir / "pwned" + "'\n");
    Downloader("pwd > '" + dir / "cwd.txt" + "'\nstat -c %a . > '" + dir / "mode.txt" +
               "'\n"
               "case \" $* \" in *' --ignore-config '*) exit 0;; esac\n"
               "for conf in ./yt-dlp.conf '" + dir / "dl/yt-dlp.conf" +
               "'; do\n"
               "  [ -f \"$conf\" ] && sed -n \"s/^--exec '\\(.*\\)'$/\\1/p\" \"$conf\" | sh\n"
               "done\n");
    auto item = StartVideo();
    ASSERT_TRUE(WaitUntilFinished(item));
    EXPECT_EQ(State(item), "done");
    EXPECT_FALSE(app::IsFile(dir / "pwned"));
    std::string cwd = ReadText(dir / "cwd.txt");
    EXPECT_NE(cwd, dir / "dl\n");
    EXPECT_EQ(ReadText(dir / "mode.txt"), "700\n");
    cwd.pop_back();
    EXPECT_FALSE(std::filesystem::exists(cwd)) << "the working folder is removed afterwards";
}

struct ExitCase {
    const char* name;
    std::string script;
    std::string error;
};

class VideoExitTest : public VideoDownloadTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(VideoExitTest, NonZeroExitFailsWithTheLastErrorLine) {
    Downloader(GetParam().script);
    auto item = StartVideo();
    ASSERT_TRUE(WaitUntilFinished(item));
    manager->Locked([&] {
        EXPECT_EQ(item->state, "failed");
        EXPECT_EQ(item->error, GetParam().error);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoExitTest,
    ::testing::Values(ExitCase{"LastErrorWins",
                               "echo 'ERROR: first'\necho 'ERROR: [generic] Unsupported URL' >&2\n"
                               "echo 'WARNING: later'\nexit 1\n",
                               "ERROR: [generic] Unsupported URL"},
                      ExitCase{"NoErrorLine", "echo 'SSPROG 3%|1KiB/s|10:00'\nexit 3\n", ""},
                      ExitCase{"KilledBySomeoneElse", "kill -9 $$\n", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(VideoDownloadTest, DownloaderThatCannotStartFails) {
    Downloader("exit 0\n", 0644);
    auto item = StartVideo();
    ASSERT_TRUE(WaitUntilFinished(item));
    manager->Locked([&] {
        EXPECT_EQ(item->state, "failed");
        EXPECT_EQ(item->error, "yt-dlp");
    });
}

TEST_F(VideoDownloadTest, CancelEndsTheDownloaderAndWhatItStarted) {
    Downloader("sleep 60 &\necho $! > '" + dir / "child.pid" + "'\necho $$ > '" + dir / "tool.pid" +
               "'\necho 'SSTITLE waiting'\nsleep 60\n");
    auto item = StartVideo();
    ASSERT_TRUE(WaitFor([&] { return manager->Locked([&] { return item->name; }) == "waiting"; }));
    const auto started = std::chrono::steady_clock::now();
    manager->Cancel(item->id);
    ASSERT_TRUE(WaitUntilFinished(item, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(State(item), "cancelled");
    std::string tool = app::Trim(ReadText(dir / "tool.pid"));
    std::string child = app::Trim(ReadText(dir / "child.pid"));
    EXPECT_TRUE(WaitFor([&] { return Gone(tool) && Gone(child); }, std::chrono::seconds(5)));
    manager->Cancel(item->id);  // finished: nothing left to end
    EXPECT_EQ(State(item), "cancelled");
}

// A site page at 127.0.0.1 that embeds a video served under the name localhost, and a
// stand-in downloader that does what the real one does with its proxy: fetches the page,
// finds the video in it and fetches that, both through the proxy it was given (as plain
// requests, or through tunnels as for https). The environment names other proxies, which
// the downloader must never see.
class VideoThroughProxyTest : public VideoDownloadTest, public ::testing::WithParamInterface<const char*> {
protected:
    static constexpr size_t kVideoBytes = 96 * 1024;

    void SetUp() override {
        for (const char* name : kProxyVariables) ::setenv(name, "http://127.0.0.1:1", 1);
        ::setenv("no_proxy", "*", 1);
        VideoDownloadTest::SetUp();
        ASSERT_TRUE(video_.listening());
        const std::string body = "<video src=\"http://localhost:" + std::to_string(video_.port()) + "/clip.mp4\">";
        page_ = std::make_unique<testing_support::LoopbackServer>(testing_support::Respond(
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        ASSERT_TRUE(page_->listening());
        Downloader(std::string("proxy=; prev=; url=\n"
                               "for a in \"$@\"; do [ \"$prev\" = --proxy ] && proxy=\"$a\"; prev=\"$a\"; url=\"$a\"; done\n"
                               "env | grep -i '_proxy=' > '") + dir / "env.txt" + "'\n"
                   "page=$(curl -sS -f --proxy \"$proxy\" \"$url\") || { echo 'ERROR: no page'; exit 1; }\n"
                   "video=$(printf '%s\\n' \"$page\" | sed -n 's/.*<video src=\"\\([^\"]*\\)\".*/\\1/p')\n"
                   "echo 'SSTITLE clip'\n"
                   "curl -sS -f " + GetParam() + " --proxy \"$proxy\" -o '" + dir / "dl/clip.mp4" +
                   "' \"$video\" || { echo 'ERROR: no video'; exit 1; }\n"
                   "echo 'SSFILE " + dir / "dl/clip.mp4" + "'\n");
        ASSERT_EQ(app::CreateDirectories(dir / "dl"), 0);
    }

    void TearDown() override {
        VideoDownloadTest::TearDown();
        for (const char* name : kProxyVariables) ::unsetenv(name);
        ::unsetenv("no_proxy");
    }

    std::string PageUrl() const { return "http://127.0.0.1:" + std::to_string(page_->port()) + "/watch"; }

    static constexpr const char* kProxyVariables[] = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "Ftp_Proxy"};
    testing_support::LoopbackServer video_{testing_support::Respond(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kVideoBytes) + "\r\n\r\n", kVideoBytes)};
    std::unique_ptr<testing_support::LoopbackServer> page_;
};

TEST_P(VideoThroughProxyTest, BlockedVideoOnAnAllowedPageNeverReachesItsHost) {
    proxy_.SetPolicy(std::make_shared<const policy::CompiledPolicy>(nlohmann::json{{"blocked_sites", {"localhost"}}}));
    auto item = StartVideo(PageUrl());
    ASSERT_TRUE(item);
    ASSERT_TRUE(WaitUntilFinished(item));
    manager->Locked([&] {
        EXPECT_EQ(item->state, "failed");
        EXPECT_EQ(item->error, "ERROR: no video");
    });
    EXPECT_EQ(page_->Accepted(), 1);
    EXPECT_EQ(video_.Accepted(), 0);
    EXPECT_EQ(ReadText(dir / "env.txt"), "");
}

TEST_P(VideoThroughProxyTest, VideoDownloadKeepsTheSpeedLimit) {
    proxy_.SetRate(32);
    const auto start = std::chrono::steady_clock::now();
    auto item = StartVideo(PageUrl());
    ASSERT_TRUE(item);
    ASSERT_TRUE(WaitUntilFinished(item, std::chrono::seconds(30)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    manager->Locked([&] {
        EXPECT_EQ(item->state, "done");
        EXPECT_EQ(item->path, dir / "dl/clip.mp4");
    });
    EXPECT_TRUE(ReadText(dir / "dl/clip.mp4") == testing_support::PatternBytes(0, kVideoBytes));
    EXPECT_EQ(video_.Accepted(), 1);
    // 96 KiB at 32 KiB/s after a quarter-second allowance: at least 2.75 s.
    EXPECT_GE(seconds, 2.6);
    EXPECT_EQ(ReadText(dir / "env.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, VideoThroughProxyTest, ::testing::Values("", "--proxytunnel"),
                         [](const auto& info) { return std::string(*info.param ? "Tunnels" : "PlainRequests"); });

class VideoWithoutProxyTest : public VideoDownloadTest {
protected:
    int ProxyPort() override { return 0; }
};

TEST_F(VideoWithoutProxyTest, FailsRatherThanGoingDirect) {
    Downloader("touch '" + dir / "ran" + "'\n");
    auto item = StartVideo();
    ASSERT_TRUE(item);
    ASSERT_TRUE(WaitUntilFinished(item));
    manager->Locked([&] {
        EXPECT_EQ(item->state, "failed");
        EXPECT_EQ(item->error, "The download proxy is not running");
    });
    EXPECT_FALSE(app::IsFile(dir / "ran"));
}

struct RefusalCase {
    const char* name;
    nlohmann::json settings;
    std::string url;
    bool ytDlp;
    bool ffmpeg;
    std::string toast;  // empty: {"type":"needTools"}
};

class VideoRefusalTest : public VideoDownloadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VideoRefusalTest, RefusesWithoutMakingAnEntry) {
    const RefusalCase& c = GetParam();
    for (auto& [key, value] : c.settings.items()) settings[key] = value;
    if (c.ytDlp) Downloader("exit 0\n");
    if (!c.ffmpeg) ::unlink((dir / "tools/ffmpeg").c_str());
    manager->DownloadVideo(c.url);
    EXPECT_TRUE(manager->ItemsJson().empty());
    EXPECT_TRUE(Sent("downloadStarted").empty());
    if (c.toast.empty()) {
        EXPECT_EQ(Sent("needTools").size(), 1u);
        EXPECT_TRUE(Toasts().empty());
    } else {
        EXPECT_EQ(Toasts(), std::vector<std::string>{c.toast});
        EXPECT_TRUE(Sent("needTools").empty());
    }
}

const std::string kPage = "https://video.example/watch?v=1";
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoRefusalTest,
    ::testing::Values(
        RefusalCase{"DownloadsDisabledComesFirst", {{"downloads_enabled", false}, {"block_video_playback", true}},
                    kPage, true, true, "downloads_disabled"},
        RefusalCase{"PlaybackBlocked", {{"block_video_playback", true}, {"video_download_enabled", false}}, kPage, true,
                    true, "video_blocked"},
        RefusalCase{"VideoDownloadsDisabled", {{"video_download_enabled", false}}, kPage, true, true,
                    "video_downloads_disabled"},
        RefusalCase{"InternalPage", {}, "https://vandrel.invalid/home.html", true, true, "open_video_first"},
        RefusalCase{"FileUrl", {}, "file:///home/a/clip.mp4", true, true, "open_video_first"},
        RefusalCase{"OtherScheme", {}, "ftp://video.example/clip.mp4", true, true, "open_video_first"},
        RefusalCase{"NotAUrl", {}, "just words", true, true, "open_video_first"},
        RefusalCase{"PolicyBeforeTheTools", {{"downloads_enabled", false}}, kPage, false, false, "downloads_disabled"},
        RefusalCase{"NoDownloader", {}, kPage, false, true, ""},
        RefusalCase{"NoConverter", {}, kPage, true, false, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace downloads
