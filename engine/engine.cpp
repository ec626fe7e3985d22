#include "engine/engine.h"

#include "app/text.h"

namespace engine {

std::string LockFilePath(const std::string& userDataFolder) { return userDataFolder + "/lockfile"; }

bool NavigationStartingArgs::HasRequestHeader(std::string_view name) const {
    const std::string wanted = app::ToLowerAscii(name);
    for (const auto& header : requestHeaders)
        if (app::ToLowerAscii(header.first) == wanted) return true;
    return false;
}

}  // namespace engine
