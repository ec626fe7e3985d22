/*
 * Reads CLOCK_MONOTONIC as nanoseconds, or as whole milliseconds truncated from them.
 */
#include "app/clock.h"

#include <time.h>

namespace app {

int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

uint64_t MonotonicMs() { return static_cast<uint64_t>(MonotonicNs() / 1000000); }

}  // namespace app
