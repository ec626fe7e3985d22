#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// A blocking TCP connection to 127.0.0.1; -1 when it fails.
int ConnectLoopback(int port);

// A port on 127.0.0.1 that nothing listens on (bound, then released).
int ClosedLoopbackPort();

bool SendText(int fd, std::string_view bytes);

struct ReadResult {
    std::string bytes;
    bool closed = false;  // the peer ended the stream (or reset it)
};

// Reads until the peer closes, until limit bytes have arrived, or until the time is up.
ReadResult ReadUntilClosed(int fd, std::chrono::milliseconds within, size_t limit = SIZE_MAX);

// Threads and open descriptors of this process.
int CountThreads();
int CountOpenDescriptors();

}  // namespace testing_support
