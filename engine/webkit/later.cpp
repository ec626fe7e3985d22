#include "engine/webkit/later.h"

#include <glib.h>

namespace engine::webkit {

void RunLater(std::weak_ptr<int> alive, std::function<void()> task) {
    struct Pending {
        std::weak_ptr<int> alive;
        std::function<void()> task;
    };
    g_idle_add_once(
        [](gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            if (pending->alive.lock() && pending->task) pending->task();
        },
        new Pending{std::move(alive), std::move(task)});
}

}  // namespace engine::webkit
