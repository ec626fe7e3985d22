#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/thread_check.h"
#include "downloads/download_item.h"
#include "downloads/download_owner.h"
#include "engine/download.h"

namespace downloads {

// Keeps the window's one list of downloads: engine downloads, video downloads and the
// video tools' own downloads. Made shared, because detached workers keep it alive;
// the owning window calls Detach before it goes.
class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
public:
    static std::shared_ptr<DownloadManager> Create(DownloadOwner owner, DownloadConfig config);
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // UI thread only.
    // Nothing reaches the owner any more; running work finishes on its own.
    void Detach();
    void OnDownloadStarting(engine::DownloadStartingArgs& args);
    void Cancel(int32_t id);
    void Open(int32_t id);
    void ShowInFolder(int32_t id);
    void ClearFinished();
    // Removes from disk the files this browser downloaded that have ended (finished, or
    // what a cancelled or failed one left), while they are still the very files it wrote.
    void RemoveSessionFiles();
    // Newest first. Resets the pending flag, so any later change posts again.
    nlohmann::json ItemsJson();
    // {"type":"downloads","items":...} to the chrome page: on "ready" and on every change.
    void SendItems();
    // Saves the video of a web page through the external downloader.
    void DownloadVideo(const std::string& pageUrl);
    // Fetches the video tools on a worker thread; `done` (may be empty) runs on that
    // thread with the result. A second call while one runs is refused at once with false.
    void InstallTools(bool withFfmpeg, std::function<void(bool)> done);

    // Any thread.
    std::shared_ptr<DownloadItem> AddItem(const std::string& kind, const std::string& name, const std::string& path);
    std::shared_ptr<DownloadItem> FindItem(int32_t id);
    // Coalesced: at most one list message waits in the UI loop.
    void NotifyChanged();
    // Runs `f` under the manager's lock, which guards every entry's fields.
    template <class F>
    auto Locked(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }
    bool ToolsInstalling() const { return toolsInstalling_.load(); }

    // Worker thread only: one file of the tools as a "tool" entry. A `final` entry ends
    // "done" on success; the others stay running for the step that follows.
    bool DownloadTool(const std::string& name, const std::string& url, const std::string& target, bool final,
                      std::shared_ptr<DownloadItem>* entry = nullptr);

private:
    DownloadManager(DownloadOwner owner, DownloadConfig config);

    nlohmann::json Settings() const;
    void PostToChrome(const nlohmann::json& message);
    void Toast(const char* key);
    // Any thread: shows the toast through the UI loop.
    void PostToast(const char* key);
    void OnBytesReceivedChanged(const std::weak_ptr<DownloadItem>& weakItem);
    void OnStateChanged(const std::weak_ptr<DownloadItem>& weakItem);
    // With the lock held, when an entry has ended: which file it left, for RemoveSessionFiles.
    void RememberSessionFile(DownloadItem& item);
    void RunVideo(const std::shared_ptr<DownloadItem>& item, const std::string& pageUrl, int32_t quality,
                  const std::string& folder);
    bool RunInstall(bool withFfmpeg);
    void FinishVideo(const std::shared_ptr<DownloadItem>& item, int exitCode, const std::string& lastError);

    DownloadOwner owner_;  // UI thread, except `loop`, read under the lock
    const DownloadConfig config_;
    const app::UiThreadCheck onUiThread_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<DownloadItem>> items_;  // oldest first
    int32_t nextId_ = 1;
    std::atomic<bool> updatePending_{false};
    std::atomic<bool> toolsInstalling_{false};
};

}  // namespace downloads
