#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "cloud/state.h"
#include "cloud/syncer.h"
#include "cloud/wake_event.h"

namespace cloud {

// Called on the sync thread after a pass changed the state; it must only hand the news to
// the UI thread (post a task), never touch a window itself.
using UpdateNotice = std::function<void()>;

// A sync thread's loop with the state it keeps. Run passes until Stop; each result is
// stored, and a change is announced to whoever was last named.
class SyncLoop {
public:
    explicit SyncLoop(SyncSources sources);

    void Run();
    // One pass, stored and announced; true when it changed the state.
    bool PassAndStore();
    // Any thread.
    void SetNotice(UpdateNotice notice);
    void Wake() { wake_.Signal(); }
    void Stop();
    [[nodiscard]] State Snapshot() const;

private:
    Syncer syncer_;
    WakeEvent wake_;
    std::atomic<bool> stopping_{false};
    // The cloud lock: the state and whom to tell, never held across a request or a file.
    mutable std::mutex mutex_;
    State state_;
    UpdateNotice notice_;
};

}  // namespace cloud
