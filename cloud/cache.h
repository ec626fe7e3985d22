#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/state.h"

// The offline copy of the last good panel reply, stored protected for this machine.
namespace cloud {

// A cache written up to this far in the future still counts (clocks differ a little).
inline constexpr std::int64_t kCacheFutureSlackSeconds = 3600;

// The compact JSON of the six cached members, "ts" being the time of writing.
[[nodiscard]] std::string CacheText(const State& state, std::int64_t now);

// The cached content when the text is a cache no older than maxAgeSeconds and no more
// than the slack in the future; `loaded` and `offline` are left false.
[[nodiscard]] std::optional<State> ParseCache(const std::string& text, std::int64_t now, std::int64_t maxAgeSeconds);

}  // namespace cloud
