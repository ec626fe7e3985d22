#include "cloud/sync_loop.h"

namespace cloud {

SyncLoop::SyncLoop(SyncSources sources) : syncer_(std::move(sources)) {}

void SyncLoop::Run() {
    while (!stopping_) {
        PassAndStore();
        if (stopping_) break;
        const int seconds = SyncIntervalSeconds(syncer_.Sources().settings());
        wake_.WaitFor(seconds * syncer_.Sources().second);
    }
}

bool SyncLoop::PassAndStore() {
    State result = syncer_.PassOrFallback();
    result.loaded = true;
    bool changed;
    UpdateNotice notice;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed = !(state_.loaded && SameContent(state_, result));
        state_ = std::move(result);
        notice = notice_;
    }
    if (changed && notice) notice();
    return changed;
}

void SyncLoop::SetNotice(UpdateNotice notice) {
    std::lock_guard<std::mutex> lock(mutex_);
    notice_ = std::move(notice);
}

void SyncLoop::Stop() {
    stopping_ = true;
    wake_.Signal();
}

State SyncLoop::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

}  // namespace cloud
