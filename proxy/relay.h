#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace proxy {

// Moves bytes both ways between the engine's socket and the server's until both have
// finished sending, one of them fails, or neither side sends anything for idleLimit.
// Each read is paced against the shared budget at the rate current at that moment.
// The caller closes both sockets.
void Relay(int client, int server, const std::atomic<int32_t>& rateKbps, std::chrono::milliseconds idleLimit);

}  // namespace proxy
