#pragma once

#include <functional>
#include <memory>

namespace os {

// The ids the window's timers are known by; starting an id that runs replaces it.
using TimerId = unsigned;

// Posts tasks to a loop from any thread and may outlive it: once the loop has gone, a
// posted task is destroyed unrun. Hand this, not the loop, to work that may outlast the
// window (a worker's callback still in flight when the window unsubscribes).
class TaskPoster {
public:
    virtual ~TaskPoster() = default;
    virtual void PostTask(std::function<void()> task) = 0;
};

// The UI thread's loop. Workers never touch windows or views: they post a task here.
class UiLoop {
public:
    virtual ~UiLoop() = default;

    // Any thread. The task runs once on the UI thread, in posting order; a task still
    // queued when the loop goes away is destroyed without running.
    virtual void PostTask(std::function<void()> task) = 0;
    // Any thread.
    virtual std::shared_ptr<TaskPoster> Poster() = 0;
    // True on the thread that made the loop, the one that runs it.
    virtual bool OnUiThread() const = 0;

    // UI thread only.
    virtual void StartTimer(TimerId id, unsigned periodMs, bool repeat,
                            std::function<void()> onExpiry) = 0;
    virtual void KillTimer(TimerId id) = 0;
    // Runs until Quit; a Quit made before Run makes that Run return at once.
    virtual void Run() = 0;
    virtual void Quit() = 0;
};

}  // namespace os
