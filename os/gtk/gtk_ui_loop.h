#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "os/task_queue.h"
#include "os/ui_loop.h"

namespace os::gtk {

// The GLib main loop. Posted tasks wait in the queue; one idle source takes them all and
// runs them.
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
    // Woken by one idle source, which takes the whole queue.
    struct Queue : TaskQueue {
        void Wake() override;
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
