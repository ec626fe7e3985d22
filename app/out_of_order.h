#pragma once

#include <string>

namespace app {

struct Platform;

struct OutOfOrderNotice {
    std::string text;
    bool rightToLeft = false;
};

// The words of the screen the kiosk session shows while the browser keeps failing, in the
// machine's UI language as the settings file at the path gives it. The file is only read,
// never repaired: it may be what makes the browser fail. English when it cannot be read.
OutOfOrderNotice OutOfOrderNoticeFor(const std::string& settingsPath);

// The whole life of a process started with --out-of-order.
int RunOutOfOrderScreen(const Platform& platform);

}  // namespace app
