#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace proxy {

// Turns away connections the proxy has no room for: once a client's request head has
// arrived it is answered "503 Service Unavailable" and closed. Heads already there are
// answered at once; the rest wait on one thread of the refuser's own, so the caller (the
// accept thread) never waits for a client.
class OverflowRefuser {
public:
    // Clients waiting for their heads at once; more are closed unanswered, so a flood of
    // silent clients cannot take the descriptors the served connections need.
    static constexpr size_t kMaxWaiting = 64;
    // A client that has not finished its head by then is closed unanswered.
    static constexpr std::chrono::milliseconds kHeadWait{5000};

    OverflowRefuser() = default;
    // Closes the clients still waiting and joins the thread.
    ~OverflowRefuser();
    OverflowRefuser(const OverflowRefuser&) = delete;
    OverflowRefuser& operator=(const OverflowRefuser&) = delete;

    // Takes the client socket and never blocks.
    void Refuse(int client);

private:
    struct Waiting {
        int fd;
        std::string head;
        std::chrono::steady_clock::time_point deadline;
    };

    void Run();

    std::mutex mutex_;
    std::vector<Waiting> incoming_;  // under mutex_
    size_t waiting_ = 0;             // under mutex_: incoming and those the thread holds
    bool stopping_ = false;          // under mutex_
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace proxy
