/*
 * Tests the desktop's GTK top-level window on a private X server that the whole test program
 * shares, and checks it from outside with xdotool and xprop, which report what the X server and
 * the window manager hold. Each test first creates a maximised window titled after itself and
 * waits until the tools can find it. Whenever it waits or runs a tool it pumps the GLib loop,
 * because the window answers only through that loop. The suites run with openbox, with no window
 * manager, or with one that refuses full screen. The last two share a scenario in which the window
 * covers the monitor on its own and returns to its saved placement.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "os/frame.h"
#include "os/gtk/gtk_desktop.h"
#include "tests/e2e/glib_wait.h"
#include "tests/e2e/x_server.h"
#include "tests/e2e/x_tools.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Rectangles here are left, top, right, bottom; a full-screen window is expected to take exactly
// this one.
constexpr os::Rect kMonitor{0, 0, 1280, 800};
// Handed to ShowMaximized in SetUp; tests that need a normal window replace it through
// PlaceNormally.
constexpr os::Rect kRestore{100, 80, 900, 680};

// One X server and one desktop for the whole run: GTK opens its display once per process.
XServer* x_ = nullptr;
os::Desktop* desktop_ = nullptr;

// The order matters: the server comes first, the engine is pointed at it, and only then is the
// desktop created on that display; teardown deletes the desktop before the server.
class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        x_ = new XServer;
        UseForEngine(*x_);
        desktop_ = os::gtk::CreateDesktop().release();
    }
    void TearDown() override {
        delete desktop_;
        desktop_ = nullptr;
        delete x_;
        x_ = nullptr;
    }
};

// Registering at static initialisation makes GoogleTest run the environment's SetUp before any
// test; the pointer is kept only so that the call is made.
[[maybe_unused]] ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

// Counts close requests so that a test can show that Alt+F4 never reached the window's delegate.
class CountingDelegate : public os::WindowDelegate {
public:
    void OnCloseRequested() override { ++closeRequests; }
    int closeRequests = 0;
};

// The desktop's real window on a private X server, judged by what the X server and the
// window manager say of it, with real key presses and pointer drags.
class GtkWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(desktop_, nullptr);
        // Putting the test's name into the title makes each exact-match search find only this
        // test's window.
        title_ = std::string("window test ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        window_ = desktop_->CreateTopLevel(title_, &delegate_);
        window_->ShowMaximized(kRestore);
        // The first wait is for the X window to exist. The second waits for the manager to
        // maximise it, which an unmanaged window never reports, hence the Managed() escape.
        ASSERT_TRUE(Settle([&] { return !WindowId().empty(); }));
        ASSERT_TRUE(Settle([&] { return window_->State() == os::WindowState::Maximized || !Managed(); }));
    }

    // Only the openbox suite returns true, so the refusing-manager suite does not wait for a
    // maximised state either.
    virtual bool Managed() const { return false; }

    void TearDown() override {
        window_.reset();
        // The condition never holds, so the loop simply runs for 200 ms and lets the destroyed
        // window's queued work drain before the next test.
        Settle([] { return false; }, 200ms);
    }

    // Runs the UI loop until the condition holds.
    bool Settle(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
        return RunGlibUntil(condition, limit);
    }

    std::string Run(std::vector<std::string> argv) {
        // Every tool writes to the same file, which is removed first so that a tool printing
        // nothing leaves no earlier output behind.
        const std::string out = dir_ / "out.txt";
        std::filesystem::remove(out);
        Process process(argv, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, out);
        // The window answers the tool (a query, a grab) only while its loop runs.
        if (!Settle([&] { return !process.Running(); }, 10s)) return {};
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        Run(args);
    }

    // The anchored pattern matches the title exactly; SetUp treats an empty result as the window
    // not being known yet.
    std::string WindowId() { return FirstWord(Run({"xdotool", "search", "--name", "^" + title_ + "$"})); }
    // The window's rectangle on the screen, as the X server has it.
    os::Rect Geometry() { return ParseShellGeometry(Run({"xdotool", "getwindowgeometry", "--shell", WindowId()})); }
    bool SettlesAt(const os::Rect& rect) {
        // Polls the X server's geometry until it equals rect, within the 10 s default limit.
        return Settle([&] { return Geometry() == rect; });
    }
    std::string ActiveWindow() { return FirstWord(Run({"xdotool", "getactivewindow"})); }
    std::string Property(const std::string& name) { return Run({"xprop", "-id", WindowId(), name}); }

    // A pointer drag with the first button, from one screen point to another.
    void Drag(int fromX, int fromY, int toX, int toY) {
        Xdo({"mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"});
        // The midpoint move puts a motion event between press and release; for example, going from
        // (600,201) to (600,101) passes through (600,151).
        Xdo({"mousemove", std::to_string((fromX + toX) / 2), std::to_string((fromY + toY) / 2)});
        Xdo({"mousemove", std::to_string(toX), std::to_string(toY)});
        Xdo({"mouseup", "1"});
    }

    // Brings the window out of its first maximised state to a known place.
    void PlaceNormally(const os::Rect& rect) {
        // The false flag asks for a normal, unmaximised window at rect.
        window_->SetPlacement(os::Placement{rect, false});
        // On failure the message shows the position the window actually reached.
        ASSERT_TRUE(SettlesAt(rect)) << "at " << Geometry().left << "," << Geometry().top;
    }

    void CoversTheMonitorUngrantedAndComesBack();

    testing_support::TempDir dir_;
    CountingDelegate delegate_;
    std::unique_ptr<os::Window> window_;
    std::string title_;
};

// Starts a window manager on the private display and waits until it has taken the screen.
Process* StartWindowManager(const std::vector<std::string>& argv) {
    // HOME points to a path that does not exist, so the window manager finds no personal
    // configuration.
    auto* wm = new Process(argv, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}},
                           "/dev/null");
    // A manager that follows the EWMH convention sets _NET_SUPPORTING_WM_CHECK on the root window
    // once it has taken the screen; grep -q turns a match into exit status 0.
    WaitFor([] {
        return std::system(("xprop -display " + x_->display() +
                            " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'")
                               .c_str()) == 0;
    }, 10s);
    return wm;
}

// The same with openbox managing the screen, as on a café machine with a desktop.
class ManagedWindowTest : public GtkWindowTest {
protected:
    // One manager serves the whole suite: it starts before the first test and is deleted after the
    // last.
    static void SetUpTestSuite() { wm_ = StartWindowManager({"openbox", "--sm-disable"}); }
    static void TearDownTestSuite() {
        delete wm_;
        wm_ = nullptr;
    }
    bool Managed() const override { return true; }
    static Process* wm_;
};

Process* ManagedWindowTest::wm_ = nullptr;

TEST_F(ManagedWindowTest, FullScreenStyleCoversTheMonitorAndTheSavedPlacementPutsTheWindowBack) {
    const os::Rect place{200, 150, 1000, 650};
    PlaceNormally(place);
    const os::Placement saved = window_->GetPlacement();
    EXPECT_EQ(saved, (os::Placement{place, false}));

    window_->SetStyle(os::WindowStyle::FullScreen);
    ASSERT_TRUE(SettlesAt(kMonitor));
    EXPECT_TRUE(Settle([&] { return window_->State() == os::WindowState::Fullscreen; }));

    window_->SetStyle(os::WindowStyle::Normal);
    // The style goes back to Normal first, and the saved placement then puts the window back at
    // place.
    window_->SetPlacement(saved);
    EXPECT_TRUE(SettlesAt(place));
    EXPECT_EQ(window_->GetPlacement(), saved);
}

TEST_F(ManagedWindowTest, AMaximisedPlacementComesBackMaximisedAndRemembersItsRestoreRectangle) {
    const os::Rect place{150, 100, 950, 600};
    PlaceNormally(place);
    window_->Maximize();
    ASSERT_TRUE(Settle([&] { return window_->State() == os::WindowState::Maximized; }));
    const os::Placement saved = window_->GetPlacement();
    // The placement keeps the normal rectangle together with the maximised flag, for example
    // {150,100,950,600} and true, not the maximised geometry.
    EXPECT_EQ(saved, (os::Placement{place, true}));

    window_->SetStyle(os::WindowStyle::FullScreen);
    ASSERT_TRUE(SettlesAt(kMonitor));
    window_->SetStyle(os::WindowStyle::Normal);
    window_->SetPlacement(saved);
    ASSERT_TRUE(Settle([&] { return window_->State() == os::WindowState::Maximized; }));
    // Restoring must bring back the rectangle that was saved before maximising, which shows it
    // survived the full-screen round trip.
    window_->Restore();
    EXPECT_TRUE(SettlesAt(place));
}

TEST_F(ManagedWindowTest, KeepAboveIsAskedOfTheWindowManagerAndTakenBack) {
    window_->SetKeepAbove(true);
    // xprop prints the state atoms; the test polls first for this atom to appear and then for it
    // to disappear.
    EXPECT_TRUE(Settle([&] { return Property("_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
    window_->SetKeepAbove(false);
    EXPECT_TRUE(Settle([&] { return Property("_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
}

TEST_F(ManagedWindowTest, TheWindowCannotBeMadeSmallerThanItsMinimum) {
    // The failure message prints the whole hints output.
    EXPECT_NE(Property("WM_NORMAL_HINTS").find("minimum size: 640 by 420"), std::string::npos)
        << Property("WM_NORMAL_HINTS");
}

// A second program's window, to switch to.
class OtherWindow {
public:
    // A 300 by 100 window at (50,50) gives the manager another client to switch to.
    explicit OtherWindow(const std::string& display)
        : process_({"xmessage", "-geometry", "300x100+50+50", "other window"},
                   {{"DISPLAY", display}, {"PATH", "/usr/bin:/bin"}}, "/dev/null") {}

private:
    Process process_;
};

TEST_F(ManagedWindowTest, AltTabAndAltF4ReachNeitherTheWindowManagerNorTheDesktopWhileShortcutsAreHeld) {
    OtherWindow other(x_->display());
    const std::string ours = WindowId();
    // Output longer than one character means xdotool printed at least one window id.
    ASSERT_TRUE(Settle([&] { return Run({"xdotool", "search", "--onlyvisible", "--name", "^xmessage$"}).size() > 1; }));
    // Without the hold the window manager switches away, which shows the keys arrive.
    window_->Present();
    ASSERT_TRUE(Settle([&] { return ActiveWindow() == ours; }));
    // xdotool waits 120 ms between the key events it sends.
    Xdo({"key", "--delay", "120", "alt+Tab"});
    ASSERT_TRUE(Settle([&] { return ActiveWindow() != ours; }));

    window_->Present();
    ASSERT_TRUE(Settle([&] { return ActiveWindow() == ours; }));
    window_->SetSystemShortcutsInhibited(true);
    // A fixed 300 ms lets the inhibit request reach the X server before any keys are sent.
    Settle([] { return false; }, 300ms);
    Xdo({"key", "--delay", "120", "alt+Tab"});
    Xdo({"key", "--delay", "120", "alt+F4"});
    Xdo({"key", "--delay", "120", "super"});
    Settle([] { return false; }, 500ms);
    EXPECT_EQ(ActiveWindow(), ours);
    // A count of zero shows that Alt+F4 reached neither the manager nor the window's delegate.
    EXPECT_EQ(delegate_.closeRequests, 0);

    window_->SetSystemShortcutsInhibited(false);
    Settle([] { return false; }, 300ms);
    Xdo({"key", "--delay", "120", "alt+Tab"});
    // Once released, the same Alt+Tab switches away again, which shows that the hold was what
    // blocked it.
    EXPECT_TRUE(Settle([&] { return ActiveWindow() != ours; }));
}

TEST_F(ManagedWindowTest, TheTopBandAndTheSideEdgeResizeTheWindowWithARealPointerDrag) {
    const os::Rect place{200, 200, 1000, 700};
    PlaceNormally(place);
    // y=201 is one pixel inside the top edge at 200; dragging up by 100 moves the top to 100 while
    // the bottom stays at 700.
    Drag(600, 201, 600, 101);
    ASSERT_TRUE(SettlesAt(os::Rect{200, 100, 1000, 700})) << Geometry().top;
    // x=201 is just inside the left edge, so the left side moves from 200 to 100.
    Drag(201, 400, 101, 400);
    EXPECT_TRUE(SettlesAt(os::Rect{100, 100, 1000, 700})) << Geometry().left;
    // With an exclusive right edge at 1000, x=999 is the last column inside it; a 100-pixel drag
    // brings the right side to 1100.
    Drag(999, 400, 1099, 400);
    EXPECT_TRUE(SettlesAt(os::Rect{100, 100, 1100, 700})) << Geometry().right;
    EXPECT_EQ(window_->GetPlacement(), (os::Placement{os::Rect{100, 100, 1100, 700}, false}));
}

TEST_F(ManagedWindowTest, AMaximisedOrFullScreenWindowHasNoResizeBand) {
    window_->Maximize();
    ASSERT_TRUE(Settle([&] { return window_->State() == os::WindowState::Maximized; }));
    const os::Rect maximized = Geometry();
    // y=1 would lie in the top band of a normal window; dragging from there must change nothing.
    Drag(600, 1, 600, 200);
    // Nothing is expected to change, so the test waits a fixed time instead of polling a
    // condition.
    Settle([] { return false; }, 500ms);
    EXPECT_EQ(Geometry(), maximized);

    window_->SetStyle(os::WindowStyle::FullScreen);
    ASSERT_TRUE(SettlesAt(kMonitor));
    Drag(600, 1, 600, 200);
    Settle([] { return false; }, 500ms);
    EXPECT_EQ(Geometry(), kMonitor);
}

TEST_F(ManagedWindowTest, AMoveDragBegunWhileTheButtonIsDownMovesTheWindow) {
    const os::Rect place{200, 200, 1000, 700};
    PlaceNormally(place);
    Xdo({"mousemove", "500", "230", "mousedown", "1"});
    // The move is asked for while button 1 is still held at (500,230).
    window_->BeginMoveDrag();
    Settle([] { return false; }, 300ms);
    // At a person's pace: the window manager takes the move over only after the first motion.
    for (const auto& [x, y] : {std::pair{"550", "260"}, std::pair{"600", "290"}}) {
        Xdo({"mousemove", x, y});
        Settle([] { return false; }, 300ms);
    }
    Xdo({"mouseup", "1"});
    // The pointer went from (500,230) to (600,290), a shift of +100,+60, so {200,200,1000,700}
    // becomes {300,260,1100,760}.
    EXPECT_TRUE(SettlesAt(os::Rect{300, 260, 1100, 760})) << Geometry().left << "," << Geometry().top;
}

TEST_F(ManagedWindowTest, AMoveMadeWithTheWindowManagersOwnMeansIsThePlacementKept) {
    PlaceNormally(os::Rect{150, 100, 950, 600});
    // openbox moves a window dragged anywhere with Alt held.
    Xdo({"mousemove", "500", "300", "keydown", "alt", "mousedown", "1"});
    Xdo({"mousemove", "550", "350"});
    Xdo({"mousemove", "600", "400"});
    Xdo({"mouseup", "1", "keyup", "alt"});
    // The pointer went from (500,300) to (600,400), a shift of +100,+100, so {150,100,950,600}
    // becomes {250,200,1050,700}.
    const os::Rect moved{250, 200, 1050, 700};
    ASSERT_TRUE(SettlesAt(moved)) << Geometry().left << "," << Geometry().top;
    // The placement is polled because the window learns of the manager's move only later.
    EXPECT_TRUE(Settle([&] { return window_->GetPlacement() == os::Placement{moved, false}; }));
}

TEST_F(ManagedWindowTest, StylesAndPlacementsToggledInABurstEndWhereTheLastCallPutsThem) {
    const os::Rect place{220, 140, 1020, 640};
    PlaceNormally(place);
    const os::Placement saved = window_->GetPlacement();
    // Each of the 100 rounds ends with the Normal style, keep-above off and the window's current
    // placement, so the last calls leave the saved placement.
    for (int i = 0; i < 100; ++i) {
        window_->SetStyle(os::WindowStyle::FullScreen);
        window_->SetKeepAbove(true);
        window_->SetStyle(os::WindowStyle::Normal);
        window_->SetKeepAbove(false);
        window_->SetPlacement(window_->GetPlacement());
    }
    // This is checked at once, before the loop has run, and then again on screen.
    EXPECT_EQ(window_->GetPlacement(), saved);
    EXPECT_TRUE(SettlesAt(place));
}

// Kiosk mode's requests where nobody grants full screen: the window covers the monitor
// itself and comes back to its place by itself.
void GtkWindowTest::CoversTheMonitorUngrantedAndComesBack() {
    const os::Rect place{200, 150, 1000, 650};
    PlaceNormally(place);
    const os::Placement saved = window_->GetPlacement();
    // Full screen, keep-above and the shortcut hold are requested together; the window must reach
    // kMonitor whether or not any manager grants full screen.
    window_->SetStyle(os::WindowStyle::FullScreen);
    window_->SetKeepAbove(true);
    window_->SetSystemShortcutsInhibited(true);
    EXPECT_TRUE(SettlesAt(kMonitor));

    window_->SetSystemShortcutsInhibited(false);
    window_->SetKeepAbove(false);
    window_->SetStyle(os::WindowStyle::Normal);
    window_->SetPlacement(saved);
    EXPECT_TRUE(SettlesAt(place));
}

// No window manager at all, as in the café's kiosk session.
using UnmanagedWindowTest = GtkWindowTest;

TEST_F(UnmanagedWindowTest, FullScreenStyleStillCoversTheMonitorAndThePlacementStillComesBack) {
    CoversTheMonitorUngrantedAndComesBack();
}

// A window manager that advertises full screen and never grants it.
class RefusingWindowManagerTest : public GtkWindowTest {
protected:
    // The macro names the program of the refusing manager.
    static void SetUpTestSuite() { wm_ = StartWindowManager({VANDREL_REFUSING_WM}); }
    static void TearDownTestSuite() {
        delete wm_;
        wm_ = nullptr;
    }
    static Process* wm_;
};

Process* RefusingWindowManagerTest::wm_ = nullptr;

TEST_F(RefusingWindowManagerTest, FullScreenRefusedStillCoversTheMonitorAndThePlacementStillComesBack) {
    CoversTheMonitorUngrantedAndComesBack();
    // The atom's absence shows that the window covered the monitor by itself.
    EXPECT_EQ(Property("_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << "never granted";
}

}  // namespace
}  // namespace e2e
