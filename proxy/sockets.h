#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace proxy {

inline constexpr int kNoSocket = -1;

// Connects to the first address of host and port that accepts; brackets around an
// IPv6 address are dropped first. kNoSocket when none does. The socket has TCP_NODELAY.
int ConnectTo(const std::string& host, const std::string& port);

// Sends every byte, in pieces of at most 1 MiB; false once the peer is gone.
[[nodiscard]] bool SendAll(int socket, std::string_view bytes);

// Waits at most idleLimit for the socket to become readable, then reads up to size
// bytes. The count read; 0 at end of stream; -1 on error or when the wait ran out.
long RecvWithin(int socket, char* buffer, size_t size, std::chrono::milliseconds idleLimit);

void CloseSocket(int socket);

}  // namespace proxy
