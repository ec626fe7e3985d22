#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/download.h"

namespace downloads {

inline constexpr const char* kKindFile = "file";
inline constexpr const char* kKindVideo = "video";
inline constexpr const char* kKindTool = "tool";

inline constexpr const char* kStateProgress = "progress";
inline constexpr const char* kStateDone = "done";
inline constexpr const char* kStateCancelled = "cancelled";
inline constexpr const char* kStateFailed = "failed";

inline constexpr double kPercentUnknown = -1.0;

// A failed entry's error when the content policy refused it; the list names the reason.
inline constexpr const char* kErrorBlocked = "blocked";
inline constexpr const char* kErrorShortVideo = "reels";

// Which file a path named when it was seen: a file renamed, replaced or rewritten since
// is another one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

// One entry of the download list. Always shared: handlers and workers hold weak or
// shared references. Every field but `cancelled` changes only under the manager's lock.
struct DownloadItem {
    int32_t id = 0;
    std::string kind;
    std::string name;  // UTF-8, shown to the customer
    std::string path;  // the target file; empty until known
    std::string url;
    std::string state = kStateProgress;  // moves once to done, cancelled or failed
    int64_t received = 0;
    int64_t total = 0;  // 0: unknown
    double percent = kPercentUnknown;
    std::string speed;
    std::string eta;
    std::string error;
    int64_t lastReceived = 0;
    uint64_t lastTick = 0;
    // Held only while an engine download runs.
    std::shared_ptr<engine::DownloadOperation> operation;
    // The video tool's process, which leads its own process group; 0 when none runs.
    pid_t process = 0;
    std::atomic<bool> cancelled{false};
    // The file the engine left at `path` when the download ended, if any.
    std::optional<FileIdentity> written;

    bool Running() const { return state == kStateProgress; }
};

}  // namespace downloads
