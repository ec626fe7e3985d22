#pragma once

#include <thread>

namespace app {

// The thread an object was made on, checked at its entry points in every build. A call
// from any other thread would race the UI's own work on windows, views and the chrome
// page: it is logged, naming the entry point, and the process ends there instead.
class UiThreadCheck {
public:
    void operator()(const char* entryPoint) const {
        if (std::this_thread::get_id() != owner_) Fail(entryPoint);
    }

private:
    [[noreturn]] static void Fail(const char* entryPoint);

    const std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace app
