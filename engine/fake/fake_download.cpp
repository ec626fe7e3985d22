#include "engine/fake/fake_download.h"

namespace engine::fake {

void FakeDownloadOperation::Cancel() {
    ++cancelCalls;
    if (state_ == DownloadState::InProgress) Interrupt(kInterruptUserCanceled);
}

void FakeDownloadOperation::AddBytesReceivedChanged(std::function<void()> handler) {
    progressHandlers_.push_back(std::move(handler));
}

void FakeDownloadOperation::AddStateChanged(std::function<void()> handler) {
    stateHandlers_.push_back(std::move(handler));
}

void FakeDownloadOperation::Receive(int64_t received, int64_t total) {
    received_ = received;
    total_ = total;
    Raise(progressHandlers_);
}

void FakeDownloadOperation::Complete() {
    state_ = DownloadState::Completed;
    Raise(stateHandlers_);
}

void FakeDownloadOperation::Interrupt(DownloadInterruptReason reason) {
    state_ = DownloadState::Interrupted;
    reason_ = reason;
    Raise(stateHandlers_);
}

void FakeDownloadOperation::Raise(const std::vector<std::function<void()>>& handlers) {
    // The engine keeps an operation alive while it raises an event; a handler may drop
    // what was the test's last reference.
    auto self = weak_from_this().lock();
    std::vector<std::function<void()>> copy = handlers;
    for (auto& handler : copy) handler();
}

}  // namespace engine::fake
