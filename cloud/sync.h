#pragma once

#include "cloud/state.h"
#include "cloud/sync_loop.h"

// The process's one sync thread with the cloud panel.
namespace cloud {

// Names whom to tell about changed content (empty: nobody). The first call also starts the
// sync thread, which runs for the life of the process; later calls only change the notice.
void StartSync(UpdateNotice notice);

// The next pass starts at once, or right after the one running.
void SyncNow();

// A copy of the last content; empty and not loaded before the first pass ends.
[[nodiscard]] State Snapshot();

}  // namespace cloud
