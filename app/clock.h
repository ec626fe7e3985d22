#pragma once

#include <cstdint>

// The monotonic clock, for spans of time: it never steps with the wall clock.
namespace app {

[[nodiscard]] int64_t MonotonicNs();
[[nodiscard]] uint64_t MonotonicMs();

}  // namespace app
