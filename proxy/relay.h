#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "proxy/pacing.h"

namespace proxy {

// Reads what the socket has, at most `size` bytes, after waiting until the shared budget
// of that direction allows it at the rate current at that moment. As recv: the count, 0 at
// end of stream, -1 on failure; kNothingYet when the wait found nothing to read after all.
inline constexpr long kNothingYet = -2;
long PacedRecv(int socket, Direction direction, const std::atomic<int32_t>& rateKbps, char* buffer, size_t size);

// Moves bytes both ways between the engine's socket and the server's until both have
// finished sending, one of them fails, or neither side sends anything for idleLimit.
// The caller closes both sockets.
void Relay(int client, int server, const std::atomic<int32_t>& rateKbps, std::chrono::milliseconds idleLimit);

}  // namespace proxy
