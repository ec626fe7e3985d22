#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "os/gtk/gtk_desktop.h"
#include "tests/e2e/glib_wait.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The desktop's owned window and folder chooser on a real X server, judged by what the X
// tools report of them.
class OwnedWindowTest : public ::testing::Test {
protected:
    // A window manager, as the kiosk session runs one: keeping above is its job.
    static void SetUpTestSuite() {
        x_ = new e2e::XServer;
        e2e::UseForEngine(*x_);
        windowManager_ = new e2e::Process({"openbox", "--sm-disable"}, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}},
                                          "/dev/null");
        desktop_ = os::gtk::CreateDesktop().release();
    }
    static void TearDownTestSuite() {
        delete desktop_;
        if (windowManager_) windowManager_->Signal(SIGTERM);
        delete windowManager_;
        delete x_;
    }

    void SetUp() override {
        ASSERT_NE(desktop_, nullptr);
        ASSERT_TRUE(e2e::RunGlibUntil(
            [&] { return Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; },
            10s));
        main_ = desktop_->CreateTopLevel("Main test window", &mainDelegate_);
        main_->ShowMaximized(os::Rect{0, 0, 1280, 800});
        const std::string id = WindowId("Main test window");
        ASSERT_FALSE(id.empty());
        // The panel centres on where its owner stands, so the owner must have been placed.
        ASSERT_TRUE(e2e::RunGlibUntil([&] { return Field(Tool({"xwininfo", "-id", id}), "Width:") == 1280; }, 10s));
        e2e::RunGlibUntil([] { return false; }, 300ms);
    }

    // What an X tool prints, run against this test's display.
    std::string Tool(const std::vector<std::string>& argv, bool mayFail = false) {
        const std::string output = dir_ / ("tool" + std::to_string(++tools_) + ".txt");
        e2e::Process tool(argv, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, output);
        // The loop keeps running meanwhile: the window answers the X server through it.
        e2e::RunGlibUntil([&] { return !tool.Running(); }, 10s);
        const int code = tool.WaitExit(1s);
        std::string text = testing_support::ReadText(output);
        if (code != 0 && !mayFail) ADD_FAILURE() << argv[0] << " " << argv[1] << " ended with " << code << ": " << text;
        return text;
    }
    // The number after a label of xwininfo's report; -1 when absent.
    static int Field(const std::string& report, const std::string& label) {
        const size_t at = report.find(label);
        return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + label.size());
    }
    // The X id of the mapped window with this title, waiting for it to appear.
    std::string WindowId(const std::string& title) {
        std::string id;
        e2e::RunGlibUntil(
            [&] {
                id = Tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, true);
                return !id.empty();
            },
            10s);
        return id.substr(0, id.find('\n'));
    }

    static e2e::XServer* x_;
    static e2e::Process* windowManager_;
    static os::Desktop* desktop_;
    testing_support::TempDir dir_;
    os::WindowDelegate mainDelegate_;
    os::WindowDelegate ownedDelegate_;
    std::unique_ptr<os::Window> main_;
    int tools_ = 0;
};

e2e::XServer* OwnedWindowTest::x_ = nullptr;
e2e::Process* OwnedWindowTest::windowManager_ = nullptr;
os::Desktop* OwnedWindowTest::desktop_ = nullptr;

TEST_F(OwnedWindowTest, StandsCentredOnItsOwnerTransientAndAboveWhenAsked) {
    os::OwnedWindowOptions options{"Owned test window", 1040, 780, 720, 520, true};
    std::unique_ptr<os::Window> owned = desktop_->CreateOwnedWindow(*main_, options, &ownedDelegate_);
    ASSERT_NE(owned, nullptr);
    const std::string id = WindowId("Owned test window");
    ASSERT_FALSE(id.empty());
    std::string state;
    EXPECT_TRUE(e2e::RunGlibUntil(
        [&] {
            state = Tool({"xprop", "-id", id, "_NET_WM_STATE", "WM_TRANSIENT_FOR", "WM_NORMAL_HINTS"});
            return state.find("_NET_WM_STATE_ABOVE") != std::string::npos;
        },
        10s))
        << state;
    EXPECT_NE(state.find("WM_TRANSIENT_FOR(WINDOW): window id #"), std::string::npos) << state;
    EXPECT_NE(state.find("program specified minimum size: 720 by 520"), std::string::npos) << state;
    // The window manager may shift it to keep its frame on the screen, never off centre.
    const std::string geometry = Tool({"xwininfo", "-id", id});
    const std::string owner = Tool({"xwininfo", "-id", WindowId("Main test window")});
    EXPECT_EQ(Field(geometry, "Width:"), 1040) << geometry;
    // On an 800-pixel screen the window manager may take a few lines off for the frame.
    EXPECT_GE(Field(geometry, "Height:"), 520) << geometry;
    const int centre = Field(geometry, "Absolute upper-left X:") + 1040 / 2;
    const int ownerCentre = Field(owner, "Absolute upper-left X:") + Field(owner, "Width:") / 2;
    EXPECT_LE(std::abs(centre - ownerCentre), 2) << geometry << owner;
    EXPECT_GE(Field(geometry, "Absolute upper-left Y:"), 0);

    owned->Hide();
    EXPECT_TRUE(e2e::RunGlibUntil(
        [&] { return Tool({"xwininfo", "-id", id}).find("IsUnMapped") != std::string::npos; }, 10s));
}

TEST_F(OwnedWindowTest, ACancelledFolderChooserAnswersWithNoPath) {
    os::OwnedWindowOptions options{"Chooser owner", 1040, 780, 720, 520, false};
    std::unique_ptr<os::Window> owned = desktop_->CreateOwnedWindow(*main_, options, &ownedDelegate_);
    ASSERT_NE(owned, nullptr);
    int answers = 0;
    std::string chosen = "unset";
    desktop_->ChooseFolder(*owned, "Choose a test folder", [&](const std::string& path) {
        ++answers;
        chosen = path;
    });
    const std::string id = WindowId("Choose a test folder");
    ASSERT_FALSE(id.empty());
    EXPECT_NE(Tool({"xprop", "-id", id, "WM_TRANSIENT_FOR"}).find("window id #"), std::string::npos);
    Tool({"xdotool", "windowfocus", "--sync", id, "key", "Escape"});
    EXPECT_TRUE(e2e::RunGlibUntil([&] { return answers == 1; }, 10s));
    EXPECT_EQ(chosen, "");
}

}  // namespace
