#include "downloads/download_manager.h"

#include <signal.h>

#include <algorithm>

#include "app/clock.h"
#include "app/files.h"
#include "downloads/download_folder.h"
#include "downloads/tool_installer.h"
#include "downloads/tool_paths.h"

namespace downloads {
namespace {

// Finished entries beyond this many make way for new ones; running ones never do.
constexpr size_t kListLimit = 50;

}  // namespace

DownloadConfig DownloadConfig::ForProcess(int proxyPort) {
    return DownloadConfig{app::MonotonicMs, ToolFolders::ForProcess(), kToolsReleaseHost, proxyPort};
}

std::shared_ptr<DownloadManager> DownloadManager::Create(DownloadOwner owner, DownloadConfig config) {
    return std::shared_ptr<DownloadManager>(new DownloadManager(std::move(owner), std::move(config)));
}

DownloadManager::DownloadManager(DownloadOwner owner, DownloadConfig config)
    : owner_(std::move(owner)), config_(std::move(config)) {}

void DownloadManager::Detach() {
    onUiThread_("DownloadManager::Detach");
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = DownloadOwner{};
}

nlohmann::json DownloadManager::Settings() const {
    return owner_.settings ? owner_.settings() : nlohmann::json::object();
}

void DownloadManager::PostToChrome(const nlohmann::json& message) {
    if (owner_.postToChrome) owner_.postToChrome(message);
}

void DownloadManager::Toast(const char* key) {
    PostToChrome({{"type", "toast"}, {"key", key}, {"args", nlohmann::json::object()}});
}

void DownloadManager::PostToast(const char* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!owner_.loop) return;
    owner_.loop->PostTask([weak = weak_from_this(), key] {
        if (auto self = weak.lock()) self->Toast(key);
    });
}

std::shared_ptr<DownloadItem> DownloadManager::AddItem(const std::string& kind, const std::string& name,
                                                       const std::string& path) {
    auto item = std::make_shared<DownloadItem>();
    item->kind = kind;
    item->name = name;
    item->path = path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        item->id = nextId_++;
        items_.push_back(item);
        if (items_.size() > kListLimit) {
            auto oldest = std::find_if(items_.begin(), items_.end(), [](const auto& i) { return !i->Running(); });
            if (oldest != items_.end()) items_.erase(oldest);
        }
    }
    NotifyChanged();
    return item;
}

std::shared_ptr<DownloadItem> DownloadManager::FindItem(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& item : items_)
        if (item->id == id) return item;
    return nullptr;
}

void DownloadManager::Cancel(int32_t id) {
    onUiThread_("DownloadManager::Cancel");
    auto item = FindItem(id);
    if (!item) return;
    std::shared_ptr<engine::DownloadOperation> operation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!item->Running()) return;
        item->cancelled = true;
        operation = item->operation;
    }
    // Outside the lock: the engine may raise the state change from inside Cancel.
    if (operation) operation->Cancel();
    std::lock_guard<std::mutex> lock(mutex_);
    // The worker keeps the group's leader unreaped until it has cleared `process` under
    // this lock, so the group id cannot belong to anyone else here.
    if (item->process > 0) ::kill(-item->process, SIGKILL);
}

void DownloadManager::Open(int32_t id) {
    onUiThread_("DownloadManager::Open");
    auto item = FindItem(id);
    if (!item) return;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (item->state != kStateDone) return;
        path = item->path;
    }
    if (!path.empty() && owner_.openFile) owner_.openFile(path);
}

void DownloadManager::ShowInFolder(int32_t id) {
    onUiThread_("DownloadManager::ShowInFolder");
    auto item = FindItem(id);
    if (!item) return;
    std::string path = Locked([&] { return item->path; });
    if (!path.empty() && app::IsFile(path)) {
        if (owner_.showInFolder) owner_.showInFolder(path);
        return;
    }
    if (owner_.openFolder) owner_.openFolder(DownloadFolder(Settings()));
}

void DownloadManager::ClearFinished() {
    onUiThread_("DownloadManager::ClearFinished");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(items_, [](const auto& item) { return !item->Running(); });
    }
    NotifyChanged();
}

void DownloadManager::NotifyChanged() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!owner_.loop || updatePending_.exchange(true)) return;
    owner_.loop->PostTask([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->SendItems();
    });
}

nlohmann::json DownloadManager::ItemsJson() {
    updatePending_.exchange(false);
    nlohmann::json list = nlohmann::json::array();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        const DownloadItem& item = **it;
        list.push_back({{"id", item.id},
                        {"kind", item.kind},
                        {"name", item.name},
                        {"state", item.state},
                        {"received", static_cast<uint64_t>(std::max<int64_t>(item.received, 0))},
                        {"total", static_cast<uint64_t>(std::max<int64_t>(item.total, 0))},
                        {"percent", item.percent},
                        {"speed", item.speed},
                        {"eta", item.eta},
                        {"error", item.error}});
    }
    return list;
}

void DownloadManager::SendItems() {
    onUiThread_("DownloadManager::SendItems");
    PostToChrome({{"type", "downloads"}, {"items", ItemsJson()}});
}

}  // namespace downloads
