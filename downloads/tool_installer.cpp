// The video tools' installer: the downloader always, the converter when asked for and
// missing, as "tool" entries of the download list.
#include "downloads/tool_installer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/files.h"
#include "app/log.h"
#include "app/threads.h"
#include "os/process.h"
#include "downloads/download_manager.h"
#include "downloads/tool_paths.h"
#include "net/http_client.h"

namespace downloads {
namespace {

constexpr uint64_t kToolProgressIntervalMs = 300;
constexpr auto kUnpackLimit = std::chrono::milliseconds(180000);
// An absolute path, so that no folder on PATH can stand in for the system's archiver.
constexpr const char* kSystemTar = "/bin/tar";
constexpr mode_t kExecutableMode = 0755;

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsRealDirectory(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Only plain files are taken out of the archive: a link planted there could otherwise
// make the run bit land on a file outside the tools folder.
void MoveTool(const std::string& from, const std::string& to) {
    if (!IsRegularFile(from)) return;
    std::error_code ignored;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ignored);
        ::unlink(from.c_str());
    }
}

void SetRunBit(const std::string& path) {
    if (IsRegularFile(path) && ::chmod(path.c_str(), kExecutableMode) != 0) app::Log("Cannot make executable: " + path);
}

}  // namespace

bool ProgressGate::Pass(uint64_t nowMs) {
    if (passed_ && nowMs - last_ <= intervalMs_) return false;
    passed_ = true;
    last_ = nowMs;
    return true;
}

void UnpackFfmpeg(const std::string& archive, const std::string& toolsDir) {
    const std::string temp = toolsDir + "/" + kUnpackFolderName;
    app::CreateDirectories(temp);
    std::optional<os::Process> tar = os::StartProcess({kSystemTar, "-xf", archive, "-C", temp}, os::ProcessOptions{});
    if (tar && !os::WaitWithLimit(tar->pid, kUnpackLimit)) app::Log("Unpacking the converter took too long");
    if (!tar) app::Log("Cannot start tar");

    if (DIR* folder = ::opendir(temp.c_str())) {
        while (dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            const std::string top = temp + "/" + name;
            if (name.empty() || name[0] == '.' || !IsRealDirectory(top)) continue;
            for (const char* tool : {kFfmpegName, kFfprobeName})
                MoveTool(top + "/bin/" + tool, toolsDir + "/" + tool);
        }
        ::closedir(folder);
    }
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
    ::unlink(archive.c_str());
    for (const char* tool : {kFfmpegName, kFfprobeName}) SetRunBit(toolsDir + "/" + tool);
}

void DownloadManager::InstallTools(bool withFfmpeg, std::function<void(bool)> done) {
    onUiThread_("DownloadManager::InstallTools");
    if (toolsInstalling_.exchange(true)) {
        if (done) done(false);
        return;
    }
    PostToChrome({{"type", "downloadStarted"}});
    auto finish = [](const std::shared_ptr<DownloadManager>& self, bool result, const std::function<void(bool)>& done) {
        self->toolsInstalling_ = false;
        if (done) done(result);
        self->PostToast(result ? "tools_ready" : "tools_failed");
    };
    if (!app::StartDetached([self = shared_from_this(), withFfmpeg, done, finish] {
            finish(self, self->RunInstall(withFfmpeg), done);
        }))
        finish(shared_from_this(), false, done);
}

bool DownloadManager::RunInstall(bool withFfmpeg) {
    const std::string tools = config_.toolFolders.toolsDir;
    app::CreateDirectories(tools);
    const std::string ytDlp = tools + "/" + kYtDlpName;
    bool result = DownloadTool(kYtDlpName, config_.toolsBaseUrl + kYtDlpDownloadPath, ytDlp, true);
    if (result) SetRunBit(ytDlp);
    if (!result || !withFfmpeg || HasTool(config_.toolFolders, kFfmpegName)) return result;

    const std::string archive = tools + "/" + kFfmpegArchiveName;
    std::shared_ptr<DownloadItem> entry;
    if (!DownloadTool(kFfmpegName, config_.toolsBaseUrl + kFfmpegDownloadPath, archive, false, &entry)) return false;
    UnpackFfmpeg(archive, tools);
    result = HasTool(config_.toolFolders, kFfmpegName);
    Locked([&] { entry->state = result ? kStateDone : kStateFailed; });
    NotifyChanged();
    return result;
}

bool DownloadManager::DownloadTool(const std::string& name, const std::string& url, const std::string& target,
                                   bool final, std::shared_ptr<DownloadItem>* entry) {
    auto item = AddItem(kKindTool, name, target);
    if (entry) *entry = item;
    ProgressGate gate(kToolProgressIntervalMs);
    uint64_t lastReceived = 0, lastTotal = 0;
    const bool ok = net::DownloadFile(url, target, [&](uint64_t received, uint64_t total) {
        lastReceived = received;
        lastTotal = total;
        if (gate.Pass(config_.tickMs())) {
            Locked([&] {
                item->received = static_cast<int64_t>(received);
                item->total = static_cast<int64_t>(total);
            });
            NotifyChanged();
        }
        return !item->cancelled;
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ok) {
            // The throttle may have held back the last counts; a finished file shows them.
            item->received = static_cast<int64_t>(lastReceived);
            item->total = static_cast<int64_t>(lastTotal);
            if (final) item->state = kStateDone;
        } else {
            item->state = item->cancelled ? kStateCancelled : kStateFailed;
        }
    }
    NotifyChanged();
    if (!ok) app::Log("Tool download " + std::string(item->cancelled ? "cancelled: " : "failed: ") + url);
    return ok;
}

}  // namespace downloads
