#pragma once

#include <functional>

namespace app {

// Runs the work on a thread of its own that nobody joins. False when the system would not
// start one: the caller then does what the work's failure would have done.
[[nodiscard]] bool StartDetached(std::function<void()> work);

}  // namespace app
