// Video downloads: the external downloader runs on a worker thread per video and its
// output lines become the entry's progress.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <signal.h>

#include "app/files.h"
#include "app/folders.h"
#include "app/text.h"
#include "app/threads.h"
#include "os/process.h"
#include "downloads/download_folder.h"
#include "downloads/download_manager.h"
#include "downloads/tool_paths.h"
#include "downloads/video_command.h"
#include "downloads/video_output.h"
#include "policy/internal_origin.h"
#include "policy/url.h"
#include "settings/read.h"

namespace downloads {
namespace {

constexpr size_t kReadChunk = 4096;
constexpr const char* kStartFailure = "yt-dlp";
// Going direct would escape the content policy and the speed limit.
constexpr const char* kNoProxy = "The download proxy is not running";
// The downloader is a Python program: make it write UTF-8 whatever our locale.
constexpr const char* kUtf8Output = "PYTHONIOENCODING=utf-8";
constexpr const char* kWorkFolderPattern = "/video-XXXXXX";

// A fresh 0700 folder of ours to run the downloader in: it finds no file there that a
// site could have placed (the download folder holds whatever customers downloaded).
std::optional<std::string> MakeWorkFolder() {
    const std::string& base = app::LocalDir();
    if (app::CreateDirectories(base) != 0) return std::nullopt;
    std::string path = base + kWorkFolderPattern;
    if (::mkdtemp(path.data()) == nullptr) return std::nullopt;
    return path;
}

}  // namespace

void DownloadManager::DownloadVideo(const std::string& pageUrl) {
    onUiThread_("DownloadManager::DownloadVideo");
    const nlohmann::json settings = Settings();
    if (!settings::Read(settings, settings::kDownloadsEnabled)) return Toast("downloads_disabled");
    if (settings::Read(settings, settings::kBlockVideoPlayback)) return Toast("video_blocked");
    if (!settings::Read(settings, settings::kVideoDownloadEnabled)) return Toast("video_downloads_disabled");

    const policy::ParsedUrl url = policy::ParseUrl(pageUrl);
    if (!url.valid || (url.scheme != "http" && url.scheme != "https") || policy::IsInternalUrl(pageUrl))
        return Toast("open_video_first");
    if (!HasTool(config_.toolFolders, kYtDlpName) || !HasTool(config_.toolFolders, kFfmpegName))
        return PostToChrome({{"type", "needTools"}});

    const int32_t quality = app::QualityHeight(settings::Read(settings, settings::kDownloadVideoQuality));
    auto item = AddItem(kKindVideo, url.host, "");
    Locked([&] { item->url = pageUrl; });
    const std::string folder = DownloadFolder(settings);
    PostToChrome({{"type", "downloadStarted"}});
    if (!app::StartDetached([self = shared_from_this(), item, pageUrl, quality, folder] {
            self->RunVideo(item, pageUrl, quality, folder);
        }))
        FinishVideo(item, -1, kStartFailure);
}

void DownloadManager::RunVideo(const std::shared_ptr<DownloadItem>& item, const std::string& pageUrl, int32_t quality,
                               const std::string& folder) {
    if (config_.proxyPort <= 0) return FinishVideo(item, -1, kNoProxy);
    const bool withConverter = HasTool(config_.toolFolders, kFfmpegName);
    const std::vector<std::string> argv =
        VideoArguments(ToolPath(config_.toolFolders, kYtDlpName),
                       withConverter ? ToolPath(config_.toolFolders, kFfmpegName) : "",
                       "http://127.0.0.1:" + std::to_string(config_.proxyPort), quality, folder, pageUrl);
    const std::optional<std::string> workFolder = MakeWorkFolder();
    if (!workFolder) return FinishVideo(item, -1, kStartFailure);
    os::ProcessOptions options;
    options.workingDirectory = *workFolder;
    options.extraEnvironment = {kUtf8Output};
    options.captureOutput = true;
    options.withoutProxyVariables = true;
    std::optional<os::Process> child = os::StartProcess(argv, options);
    auto removeWorkFolder = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(*workFolder, ignored);
    };
    if (!child) {
        removeWorkFolder();
        return FinishVideo(item, -1, kStartFailure);
    }

    {
        std::lock_guard<std::mutex> lock(mutex_);
        item->process = child->pid;
        // A cancel that came before the process was known could not end it.
        if (item->cancelled) ::kill(-child->pid, SIGKILL);
    }

    LineSplitter splitter;
    std::string lastError;
    char buffer[kReadChunk];
    for (;;) {
        ssize_t n = ::read(child->output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (const std::string& line : splitter.Feed(std::string_view(buffer, static_cast<size_t>(n)))) {
            Locked([&] { ApplyVideoLine(*item, line, lastError); });
            NotifyChanged();
        }
    }
    ::close(child->output);

    os::WaitForExit(child->pid);
    Locked([&] { item->process = 0; });
    const int exitCode = os::Reap(child->pid);
    removeWorkFolder();
    FinishVideo(item, exitCode, lastError);
}

void DownloadManager::FinishVideo(const std::shared_ptr<DownloadItem>& item, int exitCode, const std::string& lastError) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (item->cancelled) {
            item->state = kStateCancelled;
        } else if (exitCode == 0) {
            item->state = kStateDone;
            item->percent = 100.0;
        } else {
            item->state = kStateFailed;
            item->error = lastError;
        }
    }
    NotifyChanged();
}

}  // namespace downloads
