/*
 * Checks on a test X server that the desktop's last-input time follows pointer moves made on the
 * display itself, with no window of the program open.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/gtk/gtk_desktop.h"
#include "tests/e2e/x_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

uint32_t IdleMs(os::Desktop& desktop) {
    const std::optional<uint32_t> last = desktop.LastInputTick();
    EXPECT_TRUE(last.has_value());
    // Idle time is the current tick minus the last input tick. When there is no last input, the
    // failed expectation is recorded and the result is 0.
    return desktop.TickCount() - last.value_or(desktop.TickCount());
}

void MovePointer(const XServer& x, const char* to) {
    // Moves the pointer to (to, to), with a minimal environment pointing at the test display.
    Process xdotool({"xdotool", "mousemove", to, to}, {{"DISPLAY", x.display()}, {"PATH", "/usr/bin:/bin"}},
                    "/dev/null");
    ASSERT_EQ(xdotool.WaitExit(10s), 0);
}

TEST(DesktopInputTest, TheLastInputTimeIsTheDisplaysWhereverThePointerMoved) {
    XServer x;
    ASSERT_TRUE(x.ok());
    UseForEngine(x);
    std::unique_ptr<os::Desktop> desktop = os::gtk::CreateDesktop();
    ASSERT_TRUE(desktop);
    MovePointer(x, "10");
    // 1.2 s without input, so the idle time measured next is at least 1000 ms.
    std::this_thread::sleep_for(1200ms);
    const uint32_t untouched = IdleMs(*desktop);
    EXPECT_GE(untouched, 1000u);
    // No window of ours exists: only the display can have seen this.
    MovePointer(x, "200");
    // Any move resets the idle time, so it must drop below the value measured before.
    EXPECT_LT(IdleMs(*desktop), untouched);
}

}  // namespace
}  // namespace e2e
