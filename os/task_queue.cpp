/*
 * Holds posted tasks under a mutex and decides when the loop needs waking. wakePending_ records
 * that a wake was asked for and the loop has not yet emptied the queue, so a burst of posts causes
 * one Wake. TakeAll clears the flag, as does TakeOne when it finds the queue empty.
 */
#include "os/task_queue.h"

namespace os {

void TaskQueue::PostTask(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;  // the task is destroyed here, unrun
        tasks_.push_back(std::move(task));
        // Only the post that finds no wake pending calls Wake: three posts before the loop takes
        // its tasks give a single Wake.
        wake = !wakePending_;
        wakePending_ = true;
    }
    if (wake) Wake();
}

std::deque<std::function<void()>> TaskQueue::TakeAll() {
    std::deque<std::function<void()>> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(tasks_);
    wakePending_ = false;
    return taken;
}

std::function<void()> TaskQueue::TakeOne() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) {
        wakePending_ = false;
        return {};
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

void TaskQueue::Close() {
    // Declared before the lock, so it is destroyed after the lock is released and the dropped
    // tasks are destroyed unlocked.
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
}

bool TaskQueue::Closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

}  // namespace os
