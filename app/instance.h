#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace app {

// The hand-off frame: tag, byte count (both 32-bit little-endian), forward line in UTF-8.
inline constexpr uint32_t kHandoffTag = 0x5353;
// A forward line is a command line; anything larger is not one of ours.
inline constexpr uint32_t kHandoffMaxBytes = 1 << 20;
inline constexpr int kHandoffConnectTries = 50;
inline constexpr std::chrono::milliseconds kHandoffRetryPause{100};
inline constexpr std::chrono::milliseconds kHandoffReplyWait{5000};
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
    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};

std::string EncodeHandoffFrame(const std::string& forwardLine);

// The sending side: connects to <dir>/instance.sock up to 50 times 100 ms apart, sends
// the frame and waits (at most 5 s) for the receiver to close. False when nobody answered.
bool SendHandoff(const std::string& socketPath, const std::string& forwardLine,
                 int tries = kHandoffConnectTries,
                 std::chrono::milliseconds pause = kHandoffRetryPause);

// The receiving side, owned by the running window. A stale socket file from a crash is
// replaced. Frames with another tag, a silly size or that stall are dropped; each good
// frame's text goes to the callback on the server's own thread.
class HandoffServer {
public:
    using Receiver = std::function<void(std::string forwardLine)>;

    HandoffServer() = default;
    ~HandoffServer();
    HandoffServer(const HandoffServer&) = delete;
    HandoffServer& operator=(const HandoffServer&) = delete;

    bool Start(const std::string& socketPath, Receiver receiver);
    void Stop();

private:
    void Serve();
    void HandleClient(int client);

    std::string path_;
    Receiver receiver_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

}  // namespace app
