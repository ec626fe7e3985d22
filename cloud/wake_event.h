#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cloud {

// An auto-reset event: one Signal wakes one wait, or the next one if nobody waits yet.
class WakeEvent {
public:
    void Signal();
    // True when signalled before the time ran out; the signal is used up.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

}  // namespace cloud
