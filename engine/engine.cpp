#include "engine/engine.h"

namespace engine {

std::string LockFilePath(const std::string& userDataFolder) { return userDataFolder + "/lockfile"; }

}  // namespace engine
