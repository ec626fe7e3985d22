#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
