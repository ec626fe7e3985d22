#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/file_lock.h"

namespace app {

inline constexpr std::chrono::milliseconds kRestartWait{15000};

// The per-user folder of the lock and the socket: $XDG_RUNTIME_DIR/vandrel-browser, else
// /tmp/vandrel-browser-<uid>. Created with mode 0700; absent when it exists but is not a
// folder owned by us, or cannot be made private, since another account could then
// take our lock or read what a second start forwards.
std::optional<std::string> InstanceDir();
std::optional<std::string> InstanceDirUnder(const std::string& runtimeDir, const std::string& tmpDir);
// Where that folder is, without making it.
std::string InstanceDirPath();
std::string InstanceDirPathUnder(const std::string& runtimeDir, const std::string& tmpDir);

// True when a browser holds the lock in that folder. Creates nothing: a start that only
// asks (the end of a session with nothing running) must leave no trace.
bool IsInstanceRunning(const std::string& dir);

// An exclusive flock on <dir>/instance.lock, held while the object lives. Its descriptor
// is not inherited by child processes (the engine's helpers would otherwise keep it).
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { Acquired, HeldElsewhere, Failed };

    Result TryAcquire(const std::string& dir);
    // Waits for the holder to let go, up to the limit; true when this object now holds it.
    bool WaitAcquire(const std::string& dir, std::chrono::milliseconds limit);
    bool Held() const { return lock_ != nullptr; }
    void Release();

private:
    std::unique_ptr<FileLock> lock_;
};

}  // namespace app
