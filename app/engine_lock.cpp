#include "app/engine_lock.h"

#include "app/file_lock.h"
#include "app/log.h"

namespace app {

EngineLockState ProbeEngineLock(const std::string& path) {
    return IsLockedElsewhere(path) ? EngineLockState::Locked : EngineLockState::Free;
}

int WaitForEngineLock(const std::string& path,
                      const std::function<void(std::chrono::milliseconds)>& sleep) {
    int pauses = 0;
    while (ProbeEngineLock(path) == EngineLockState::Locked) {
        if (pauses == 0) Log("Waiting for the previous engine to exit");
        sleep(kEngineLockPause);
        if (++pauses == kEngineLockTries) break;
    }
    return pauses;
}

}  // namespace app
