#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "os/ui_loop.h"

namespace os::gtk {

// The GLib main loop. Posted tasks wait in a queue under a lock; one idle source takes
// the whole queue and runs the tasks outside the lock.
class GtkUiLoop : public UiLoop {
public:
    GtkUiLoop();
    ~GtkUiLoop() override;

    void PostTask(std::function<void()> task) override;
    std::shared_ptr<TaskPoster> Poster() override { return queue_; }
    bool OnUiThread() const override { return std::this_thread::get_id() == uiThread_; }
    void StartTimer(TimerId id, unsigned periodMs, bool repeat, std::function<void()> onExpiry) override;
    void KillTimer(TimerId id) override;
    void Run() override;
    void Quit() override;

private:
    struct Queue : TaskPoster, std::enable_shared_from_this<Queue> {
        void PostTask(std::function<void()> task) override;

        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        bool wakePending = false;
        bool closed = false;
    };
    struct Timer {
        guint source = 0;
        unsigned generation = 0;
        bool repeat = false;
        std::function<void()> onExpiry;
    };
    struct TimerTicket {
        GtkUiLoop* loop;
        TimerId id;
        unsigned generation;
    };

    static gboolean RunQueued(gpointer queue);
    static gboolean FireTimer(gpointer ticket);

    const std::thread::id uiThread_ = std::this_thread::get_id();
    GMainLoop* loop_;
    std::shared_ptr<Queue> queue_;
    std::map<TimerId, Timer> timers_;
    unsigned nextGeneration_ = 1;
    bool quitRequested_ = false;
};

}  // namespace os::gtk
