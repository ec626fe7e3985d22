#include "cloud/wake_event.h"

namespace cloud {

void WakeEvent::Signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_one();
}

bool WakeEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool woken = changed_.wait_for(lock, timeout, [this] { return signalled_; });
    signalled_ = false;
    return woken;
}

}  // namespace cloud
