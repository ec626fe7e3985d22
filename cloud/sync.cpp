#include "cloud/sync.h"

#include <mutex>

#include "app/threads.h"

namespace cloud {
namespace {

// Never destroyed: the detached thread may still be waiting in it while the process exits.
SyncLoop& TheLoop() {
    static SyncLoop* loop = new SyncLoop(SyncSources::ForThisProcess());
    return *loop;
}

}  // namespace

void StartSync(UpdateNotice notice) {
    SyncLoop& loop = TheLoop();
    loop.SetNotice(std::move(notice));
    static std::once_flag started;
    std::call_once(started, [&loop] {
        (void)app::StartDetached([&loop] { loop.Run(); });
    });
}

void SyncNow() { TheLoop().Wake(); }

State Snapshot() { return TheLoop().Snapshot(); }

}  // namespace cloud
