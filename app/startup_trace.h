#pragma once

#include <string_view>

namespace app {

// Where start-up time goes: with VANDREL_STARTUP_TRACE naming a file, each mark appends
// "<phase> <monotonic clock in ms>" to it, once per phase; otherwise nothing happens.
// The start-up benchmark reads it.
void StartupMark(std::string_view phase);

}  // namespace app
