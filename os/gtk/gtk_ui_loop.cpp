/*
 * Runs the UI thread's posted tasks and timers on a GLib main loop. Posts from any thread go into
 * a shared queue whose Wake adds one idle source per batch. That source holds its own shared
 * pointer to the queue, so it may run after this loop is gone, and then it finds the queue closed
 * and runs nothing. Timers sit in a map keyed by id, each with a generation number that its GLib
 * source's ticket repeats, so a stale firing can tell it no longer matches. Run and Quit share a
 * flag, so a quit asked for before Run still ends that run.
 */
#include "os/gtk/gtk_ui_loop.h"

#include <cassert>

namespace os::gtk {

// The loop uses the default context (nullptr) and starts out not running (FALSE).
GtkUiLoop::GtkUiLoop() : loop_(g_main_loop_new(nullptr, FALSE)), queue_(std::make_shared<Queue>()) {}

GtkUiLoop::~GtkUiLoop() {
    // g_source_remove calls each source's destroy notify, which frees its ticket, so no FireTimer
    // can later reach this loop once it has been freed.
    for (auto& [id, timer] : timers_) g_source_remove(timer.source);
    timers_.clear();
    // The queue is closed rather than freed: posters holding Poster() keep it alive, their later
    // posts are dropped, and an idle source already added sees Closed and stops.
    queue_->Close();
    g_main_loop_unref(loop_);
}

void GtkUiLoop::PostTask(std::function<void()> task) { queue_->PostTask(std::move(task)); }

void GtkUiLoop::Queue::Wake() {
    // A heap copy of the shared pointer travels with the idle source and is deleted by its destroy
    // notify, so the queue outlives the source.
    auto* ref = new std::shared_ptr<TaskQueue>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkUiLoop::RunQueued, ref,
                    [](gpointer p) { delete static_cast<std::shared_ptr<TaskQueue>*>(p); });
}

gboolean GtkUiLoop::RunQueued(gpointer data) {
    TaskQueue& queue = **static_cast<std::shared_ptr<TaskQueue>*>(data);
    // TakeAll clears the pending-wake flag, so a task that posts again gets a fresh idle source
    // instead of joining this batch.
    for (auto& task : queue.TakeAll()) {
        // A task may end the loop; what follows it then goes unrun.
        if (queue.Closed()) return G_SOURCE_REMOVE;
        task();
    }
    return G_SOURCE_REMOVE;
}

void GtkUiLoop::StartTimer(TimerId id, unsigned periodMs, bool repeat, std::function<void()> onExpiry) {
    assert(OnUiThread());
    // Restarting an id first removes its old GLib source, so each id has at most one live source.
    KillTimer(id);
    Timer& timer = timers_[id];
    timer.generation = nextGeneration_++;
    timer.repeat = repeat;
    timer.onExpiry = std::move(onExpiry);
    // The ticket belongs to the source and is freed by the destroy notify, whether the source ends
    // by returning G_SOURCE_REMOVE or by g_source_remove.
    auto* ticket = new TimerTicket{this, id, timer.generation};
    timer.source = g_timeout_add_full(G_PRIORITY_DEFAULT, periodMs, &GtkUiLoop::FireTimer, ticket,
                                      [](gpointer p) { delete static_cast<TimerTicket*>(p); });
}

void GtkUiLoop::KillTimer(TimerId id) {
    assert(OnUiThread());
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    g_source_remove(it->second.source);
    timers_.erase(it);
}

gboolean GtkUiLoop::FireTimer(gpointer data) {
    auto* ticket = static_cast<TimerTicket*>(data);
    GtkUiLoop* self = ticket->loop;
    auto it = self->timers_.find(ticket->id);
    // A ticket whose id is gone, or whose id now belongs to a later start, ends its own source
    // without running anything.
    if (it == self->timers_.end() || it->second.generation != ticket->generation) return G_SOURCE_REMOVE;
    // Copied, not referenced: the handler may kill or restart this id, which erases or replaces
    // the map entry that holds the function.
    std::function<void()> onExpiry = it->second.onExpiry;
    if (!it->second.repeat) {
        // Forget it before running, so the handler may start the same id again.
        self->timers_.erase(it);
        onExpiry();
        return G_SOURCE_REMOVE;
    }
    // Taken before the handler runs, because the handler may kill or restart this id.
    const TimerId id = ticket->id;
    const unsigned generation = ticket->generation;
    onExpiry();
    // Repeats only if the handler left this same start in place. For example, a timer at
    // generation 4 whose handler restarts the id as generation 5 no longer matches here, so this
    // source ends and the new one carries on.
    auto again = self->timers_.find(id);
    return again != self->timers_.end() && again->second.generation == generation ? G_SOURCE_CONTINUE
                                                                                 : G_SOURCE_REMOVE;
}

// g_main_loop_quit before g_main_loop_run is forgotten; a quit asked for during start-up
// (the window already gone) must still end the next run. Each quit ends one run.
void GtkUiLoop::Run() {
    assert(OnUiThread());
    // If Quit came first, the loop never starts. The flag is cleared either way, so the next Run
    // waits for its own Quit.
    if (!quitRequested_) g_main_loop_run(loop_);
    quitRequested_ = false;
}

void GtkUiLoop::Quit() {
    quitRequested_ = true;
    g_main_loop_quit(loop_);
}

}  // namespace os::gtk
