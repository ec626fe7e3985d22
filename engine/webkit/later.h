#pragma once

#include <functional>
#include <memory>

namespace engine::webkit {

// Runs the task from the GLib loop after the current callback returns, unless `alive`
// has gone by then: completions never outlive the object they belong to.
void RunLater(std::weak_ptr<int> alive, std::function<void()> task);

}  // namespace engine::webkit
