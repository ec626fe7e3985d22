#include "engine/engine.h"

#include "app/text.h"

namespace engine {

uint32_t WebProcessMemoryLimitMb(uint64_t physicalMemoryMb) {
    // Far above what common sites and web games take, and on a café PC (8 GiB and more)
    // room for the system and the other tabs when one page allocates without end.
    constexpr uint64_t kCeilingMb = 2048;
    constexpr uint64_t kFloorMb = 512;
    const uint64_t quarter = physicalMemoryMb / 4;
    return static_cast<uint32_t>(quarter >= kCeilingMb ? kCeilingMb : quarter <= kFloorMb ? kFloorMb : quarter);
}

std::string LockFilePath(const std::string& userDataFolder) { return userDataFolder + "/lockfile"; }

bool NavigationStartingArgs::HasRequestHeader(std::string_view name) const {
    const std::string wanted = app::ToLowerAscii(name);
    for (const auto& header : requestHeaders)
        if (app::ToLowerAscii(header.first) == wanted) return true;
    return false;
}

}  // namespace engine
