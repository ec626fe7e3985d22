#pragma once

#include <string>

namespace browser {

// The sandbox helper the engine starts its web processes in.
inline constexpr const char* kSandboxHelper = "/usr/bin/bwrap";

// Why the engine's sandbox cannot start here (the helper's own complaint, as where "/" is
// not a mount point), or "" when it starts or the engine runs without one. The engine
// would otherwise end the whole process when its first web process fails to spawn.
std::string EngineSandboxFault(const std::string& helper = kSandboxHelper);

}  // namespace browser
