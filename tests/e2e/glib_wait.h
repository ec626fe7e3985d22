#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace e2e {

// Runs the default GLib context until the condition holds or the limit passes. Unlike
// the UI loop's Run, it may be entered again and again, as a test waiting for event after
// event must.
inline bool RunGlibUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

}  // namespace e2e
