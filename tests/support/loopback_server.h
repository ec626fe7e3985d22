#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// What a LoopbackServer does with each connection.
enum class Behaviour {
    kEcho,     // sends back everything it receives; closes after the peer has finished
    kSilent,   // reads and discards, never answers; closes when the peer closes
    kRespond,  // once a head ("\r\n\r\n") has arrived: the reply text, then body bytes, then end of stream
};

struct ServerOptions {
    Behaviour behaviour = Behaviour::kEcho;
    std::string reply;        // kRespond: sent first, for instance a status line and headers
    uint64_t bodyBytes = 0;   // kRespond: pattern bytes after the reply; kEndless never ends
    bool ipv6 = false;        // listen on ::1 instead of 127.0.0.1
    int receiveBuffer = 0;     // SO_RCVBUF of accepted sockets when not 0
};

inline constexpr uint64_t kEndless = UINT64_MAX;

inline ServerOptions Echo(bool ipv6 = false) {
    ServerOptions options;
    options.ipv6 = ipv6;
    return options;
}

inline ServerOptions Silent() {
    ServerOptions options;
    options.behaviour = Behaviour::kSilent;
    return options;
}

inline ServerOptions Respond(std::string reply, uint64_t bodyBytes = 0) {
    ServerOptions options;
    options.behaviour = Behaviour::kRespond;
    options.reply = std::move(reply);
    options.bodyBytes = bodyBytes;
    return options;
}

// A TCP server on loopback with one thread and non-blocking sockets, so that any number of
// slow or stuck peers never make it stop serving the others. The destructor closes every
// socket and joins the thread.
class LoopbackServer {
public:
    explicit LoopbackServer(ServerOptions options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool listening() const { return port_ != 0; }
    int port() const { return port_; }
    // kRespond: the bytes each connection sent up to the end of its head, in arrival order.
    std::vector<std::string> Heads() const;
    int Accepted() const;

private:
    struct Connection;
    void Run();

    ServerOptions options_;
    int listenSocket_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex lock_;
    std::vector<std::string> heads_;
    int accepted_ = 0;
    std::thread thread_;
};

// The byte at a position of the body every kRespond server sends: not periodic at small
// distances, so a lost, repeated or reordered piece shows.
char PatternByte(uint64_t position);
std::string PatternBytes(uint64_t from, size_t count);

}  // namespace testing_support
