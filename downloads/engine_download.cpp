// The engine's own downloads: whether one may start, where it lands, and its progress.
#include <algorithm>

#include "app/text.h"
#include "downloads/download_folder.h"
#include "downloads/download_manager.h"
#include "downloads/transfer_text.h"
#include "downloads/utf8_text.h"
#include "app/log.h"
#include "policy/navigation_filter.h"
#include "policy/url.h"
#include "settings/read.h"

namespace downloads {
namespace {

// Speed and time left are measured over at least this long.
constexpr uint64_t kSpeedIntervalMs = 1000;

int64_t AtLeastZero(int64_t bytes) { return bytes < 1 ? 0 : bytes; }

// Why the content policy refuses a download from this address, as the download list shows
// it ("blocked", "reels"); null when it may go.
const char* PolicyRefusal(const std::string& uri, const policy::CompiledPolicy& policy) {
    if (uri.empty()) return nullptr;
    switch (policy::Evaluate(uri, policy, true).verdict) {
        case policy::Verdict::Allow:
            return nullptr;
        case policy::Verdict::BlockShortVideo:
            return kErrorShortVideo;
        default:
            return kErrorBlocked;
    }
}

}  // namespace

void DownloadManager::OnDownloadStarting(engine::DownloadStartingArgs& args) {
    onUiThread_("DownloadManager::OnDownloadStarting");
    if (!args.operation) return;
    const nlohmann::json settings = Settings();
    std::shared_ptr<engine::DownloadOperation> operation = args.operation;
    const std::string fileName = SuggestedFileName(args.resultFilePath);
    const std::string uri = operation->Uri();
    const std::string mimeType = app::ToLowerAscii(operation->MimeType());

    // Whatever started it (a link, the context menu, a script), a download is judged on the
    // address it was asked for and the one its response came from, before a byte is saved.
    std::shared_ptr<const policy::CompiledPolicy> policy =
        owner_.policy ? owner_.policy() : std::make_shared<const policy::CompiledPolicy>(settings);
    const char* blocked = PolicyRefusal(uri, *policy);
    if (!blocked) blocked = PolicyRefusal(operation->ResponseUri(), *policy);
    if (blocked) {
        args.cancel = true;
        auto item = AddItem(kKindFile, ValidUtf8(fileName), "");
        Locked([&] {
            item->url = uri;
            item->state = kStateFailed;
            item->error = blocked;
        });
        app::Log(std::string("Download refused: ") + blocked);
        NotifyChanged();
        Toast("download_blocked");
        return;
    }

    const bool video = policy::IsVideoFileUrl(fileName) || policy::IsVideoFileUrl(uri) ||
                       app::StartsWith(mimeType, "video/");
    const char* refusal = nullptr;
    if (video && settings::Read(settings, settings::kBlockVideoPlayback))
        refusal = "video_blocked";
    else if (!settings::Read(settings, settings::kDownloadsEnabled))
        refusal = "downloads_disabled";
    else if (video && !settings::Read(settings, settings::kVideoDownloadEnabled))
        refusal = "video_downloads_disabled";
    if (refusal) {
        args.cancel = true;
        Toast(refusal);
        return;
    }

    const std::string target = UniquePath(DownloadFolder(settings), fileName);
    args.resultFilePath = target;
    args.handled = true;

    auto item = AddItem(kKindFile, ValidUtf8(target.substr(target.rfind('/') + 1)), target);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        item->url = uri;
        item->operation = operation;
        item->total = AtLeastZero(operation->TotalBytesToReceive());
        item->lastTick = config_.tickMs();
    }
    std::weak_ptr<DownloadManager> weakSelf = weak_from_this();
    std::weak_ptr<DownloadItem> weakItem = item;
    operation->AddBytesReceivedChanged([weakSelf, weakItem] {
        if (auto self = weakSelf.lock()) self->OnBytesReceivedChanged(weakItem);
    });
    operation->AddStateChanged([weakSelf, weakItem] {
        if (auto self = weakSelf.lock()) self->OnStateChanged(weakItem);
    });
    PostToChrome({{"type", "downloadStarted"}});
}

void DownloadManager::OnBytesReceivedChanged(const std::weak_ptr<DownloadItem>& weakItem) {
    auto item = weakItem.lock();
    if (!item) return;
    std::shared_ptr<engine::DownloadOperation> operation = Locked([&] { return item->operation; });
    if (!operation) return;
    const int64_t received = AtLeastZero(operation->BytesReceived());
    const int64_t total = AtLeastZero(operation->TotalBytesToReceive());
    const uint64_t now = config_.tickMs();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        item->received = received;
        item->total = total;
        if (now - item->lastTick >= kSpeedIntervalMs) {
            const double speed = static_cast<double>(item->received - item->lastReceived) * 1000.0 /
                                 static_cast<double>(now - item->lastTick);
            item->speed = SpeedText(speed);
            if (item->total != 0 && speed > 1.0) {
                // A server that sent more than it announced leaves nothing to wait for.
                const int64_t left = std::max<int64_t>(item->total - item->received, 0);
                item->eta = EtaText(static_cast<int64_t>(static_cast<double>(left) / speed));
            }
            item->lastReceived = item->received;
            item->lastTick = now;
        }
    }
    NotifyChanged();
}

void DownloadManager::OnStateChanged(const std::weak_ptr<DownloadItem>& weakItem) {
    auto item = weakItem.lock();
    if (!item) return;
    std::shared_ptr<engine::DownloadOperation> operation = Locked([&] { return item->operation; });
    if (!operation) return;
    const engine::DownloadState state = operation->State();
    const engine::DownloadInterruptReason reason = operation->InterruptReason();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state == engine::DownloadState::Completed) {
            item->state = kStateDone;
            if (item->total == 0) item->total = item->received;
        } else if (state == engine::DownloadState::Interrupted) {
            item->state = reason == engine::kInterruptUserCanceled ? kStateCancelled : kStateFailed;
        }
        if (!item->Running()) {
            RememberSessionFile(*item);
            item->operation.reset();
        }
    }
    NotifyChanged();
}

}  // namespace downloads
