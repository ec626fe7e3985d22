#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace app {

inline constexpr int kEngineLockTries = 75;
inline constexpr std::chrono::milliseconds kEngineLockPause{200};

enum class EngineLockState { Free, Locked };

// Free when the file is missing, cannot be opened, or nobody holds a lock on it.
EngineLockState ProbeEngineLock(const std::string& path);

// Waits for a previous engine to let go of its lock file: at most 75 looks and 75 pauses
// of 200 ms. Logs "Waiting for the previous engine to exit" the first time it is locked.
// Returns the number of pauses taken. The start goes on in every case.
int WaitForEngineLock(const std::string& path,
                      const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace app
