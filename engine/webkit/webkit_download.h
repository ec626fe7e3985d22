#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <vector>

#include "engine/download.h"

namespace engine::webkit {

// One WebKit download. It keeps itself alive from download-started until WebKit
// finishes it, and asks the view that started it where to save (DownloadStarting);
// without such a view the download is cancelled. UI thread only.
class WebkitDownload : public DownloadOperation, public std::enable_shared_from_this<WebkitDownload> {
public:
    static void Track(WebKitDownload* download);
    ~WebkitDownload() override;

    std::string Uri() const override;
    std::string ResponseUri() const override;
    std::string MimeType() const override;
    int64_t BytesReceived() const override;
    int64_t TotalBytesToReceive() const override;
    DownloadState State() const override { return state_; }
    DownloadInterruptReason InterruptReason() const override { return reason_; }
    std::string ResultFilePath() const override { return resultFilePath_; }
    void Cancel() override;
    void AddBytesReceivedChanged(std::function<void()> handler) override;
    void AddStateChanged(std::function<void()> handler) override;

    explicit WebkitDownload(WebKitDownload* download);

private:
    static gboolean OnDecideDestination(WebKitDownload*, const char* suggested, gpointer self);
    static void OnReceivedData(WebKitDownload*, guint64, gpointer self);
    static void OnFailed(WebKitDownload*, GError* error, gpointer self);
    static void OnFinished(WebKitDownload*, gpointer self);
    void Raise(const std::vector<std::function<void()>>& handlers);
    void End();

    WebKitDownload* download_;
    std::shared_ptr<WebkitDownload> self_;  // set while WebKit runs the download
    DownloadState state_ = DownloadState::InProgress;
    DownloadInterruptReason reason_ = kInterruptNone;
    std::string resultFilePath_;
    std::vector<std::function<void()>> progressHandlers_;
    std::vector<std::function<void()>> stateHandlers_;
};

}  // namespace engine::webkit
