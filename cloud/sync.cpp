#include "cloud/sync.h"

#include <mutex>
#include <system_error>
#include <thread>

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
        try {
            std::thread([&loop] { loop.Run(); }).detach();
        } catch (const std::system_error&) {
        }
    });
}

void SyncNow() { TheLoop().Wake(); }

State Snapshot() { return TheLoop().Snapshot(); }

}  // namespace cloud
