#pragma once

#include <functional>

namespace os {

// The ids the window's timers are known by; starting an id that runs replaces it.
using TimerId = unsigned;

// The UI thread's loop. Workers never touch windows or views: they post a task here.
class UiLoop {
public:
    virtual ~UiLoop() = default;

    // Any thread. The task runs once on the UI thread, in posting order; a task still
    // queued when the loop goes away is destroyed without running.
    virtual void PostTask(std::function<void()> task) = 0;

    // UI thread only.
    virtual void StartTimer(TimerId id, unsigned periodMs, bool repeat,
                            std::function<void()> onExpiry) = 0;
    virtual void KillTimer(TimerId id) = 0;
    // Runs until Quit; a Quit made before Run makes that Run return at once.
    virtual void Run() = 0;
    virtual void Quit() = 0;
};

}  // namespace os
