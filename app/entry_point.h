#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "os/desktop.h"

namespace app {

// What the process runs on. Made only once this process is to be the browser: a second
// start that forwards its command line never touches the desktop.
struct Platform {
    std::function<std::unique_ptr<os::Desktop>()> makeDesktop;
    std::function<std::unique_ptr<engine::Backend>()> makeEngine;
    // Shows one text full screen, alone, until the process is stopped; returns the exit
    // code. Needs neither the engine nor the instance lock.
    std::function<int(const std::string& text, bool rightToLeft)> showNotice;
    // The service manager's watchdog socket (TakeNotifySocket), empty without one.
    std::string notifySocket;
};

// The whole life of the process after the command line was split; returns the exit code:
// 1 when the main window could not be made, 0 otherwise.
int RunBrowserProcess(const std::vector<std::string>& args, const Platform& platform);

}  // namespace app
