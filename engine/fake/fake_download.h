#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/download.h"

namespace engine::fake {

// A download a test drives: it sets the byte counts and ends the download, and the
// operation raises its events as the engine would.
class FakeDownloadOperation : public DownloadOperation, public std::enable_shared_from_this<FakeDownloadOperation> {
public:
    FakeDownloadOperation(std::string uri, std::string mimeType, int64_t total)
        : uri_(std::move(uri)), mimeType_(std::move(mimeType)), total_(total) {}

    std::string Uri() const override { return uri_; }
    std::string ResponseUri() const override { return responseUri; }
    std::string MimeType() const override { return mimeType_; }
    int64_t BytesReceived() const override { return received_; }
    int64_t TotalBytesToReceive() const override { return total_; }
    DownloadState State() const override { return state_; }
    DownloadInterruptReason InterruptReason() const override { return reason_; }
    std::string ResultFilePath() const override { return resultFilePath; }
    // Like the engine: a running download ends interrupted by the user, at once.
    void Cancel() override;
    void AddBytesReceivedChanged(std::function<void()> handler) override;
    void AddStateChanged(std::function<void()> handler) override;

    // Test side.
    void Receive(int64_t received, int64_t total);
    void Complete();
    void Interrupt(DownloadInterruptReason reason);

    std::string resultFilePath;
    std::string responseUri;
    int cancelCalls = 0;

private:
    void Raise(const std::vector<std::function<void()>>& handlers);

    std::string uri_;
    std::string mimeType_;
    int64_t received_ = 0;
    int64_t total_;
    DownloadState state_ = DownloadState::InProgress;
    DownloadInterruptReason reason_ = kInterruptNone;
    std::vector<std::function<void()>> progressHandlers_;
    std::vector<std::function<void()>> stateHandlers_;
};

}  // namespace engine::fake
