#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "os/ui_loop.h"

namespace os {

// The tasks posted to a UI loop from any thread, in posting order, under a lock that is
// never held while a task runs. Once its loop has closed it, a posted task is destroyed
// unrun. Posters hold it by a shared pointer, so it may outlive its loop.
class TaskQueue : public TaskPoster, public std::enable_shared_from_this<TaskQueue> {
public:
    void PostTask(std::function<void()> task) final;
    // Everything posted so far; the next post wakes the loop again.
    std::deque<std::function<void()>> TakeAll();
    // The oldest task, or an empty function when none waits.
    std::function<void()> TakeOne();
    // Drops what waits, outside the lock: a task's captures may post again.
    void Close();
    bool Closed() const;

protected:
    // Called outside the lock for the first post after the loop last took its tasks.
    virtual void Wake() {}

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool wakePending_ = false;
    bool closed_ = false;
};

}  // namespace os
