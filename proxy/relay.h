#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace proxy {

// Moves bytes both ways between the engine's socket and the server's until both have
// finished sending, one of them fails, or neither side sends anything for idleLimit.
// Each read is paced against the shared budget at the rate current at that moment.
// The caller closes both sockets.
// How a relay treats one forwarded request and its answer, so that the connection carries
// that exchange alone: a further request on it would reach this server unjudged.
struct OneExchange {
    // At most this many bytes go from the client to the server (SIZE_MAX: no limit); what the
    // client sends past it is read and dropped, and its end is still passed on.
    size_t clientLimit = SIZE_MAX;
    // The answer's status line is followed by "Connection: close", so the client never
    // sends another request on the connection...
    bool answerCloses = false;
    // ...unless it is 101: the protocol switched, and the client may then send anything.
    bool switchOn101 = false;
};

void Relay(int client, int server, const std::atomic<int32_t>& rateKbps, std::chrono::milliseconds idleLimit,
           OneExchange exchange = {});

}  // namespace proxy
