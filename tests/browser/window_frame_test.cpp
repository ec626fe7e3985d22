#include <gtest/gtest.h>

#include "tests/browser/window_fixture.h"

namespace browser {
namespace {

using os::WindowState;
using os::WindowStyle;

constexpr os::Rect kMoved{10, 20, 810, 620};
constexpr engine::KeyModifiers kAlt{false, false, true};

class WindowFrameTest : public WindowFixture {
protected:
    os::fake::FakeWindow& W() { return *desktop_.lastWindow; }
    // The customer restored the window and moved it: a placement worth keeping.
    void MoveRestored() {
        W().normal = kMoved;
        W().state = WindowState::Normal;
    }
    void ExpectBackAtTheMovedPlace() {
        EXPECT_EQ(W().style, WindowStyle::Normal);
        EXPECT_EQ(W().normal, kMoved);
        EXPECT_FALSE(W().keepAbove);
        EXPECT_FALSE(W().shortcutsInhibited);
    }
};

TEST_F(WindowFrameTest, KioskAtStartCoversTheMonitorAboveEverythingWithShortcutsHeldAndViewsLockedDown) {
    settings_["kiosk_mode"] = true;
    Start();
    EXPECT_EQ(W().style, WindowStyle::FullScreen);
    EXPECT_TRUE(W().keepAbove);
    EXPECT_TRUE(W().shortcutsInhibited);
    EXPECT_EQ(Env().lockdowns, std::vector<bool>{true});
    EXPECT_EQ(*Chrome().bounds, (os::Rect{0, 0, 1920, 84}));
    EXPECT_EQ(*ViewOf(0).bounds, (os::Rect{0, 84, 1920, 1080}));
    Command({{"cmd", "ready"}});
    EXPECT_EQ(LastOfType("config")["kiosk"], true);
    EXPECT_EQ(LastOfType("config")["defaultBanner"], false);
}

TEST_F(WindowFrameTest, LeavingKioskPutsTheEarlierPlacementBackAndThenMaximises) {
    Start();
    MoveRestored();
    window_->SetKioskMode(true);
    EXPECT_EQ(W().style, WindowStyle::FullScreen);
    EXPECT_EQ(LastOfType("config")["kiosk"], true);
    W().calls.clear();

    window_->SetKioskMode(false);
    EXPECT_EQ(W().calls, (std::vector<std::string>{"restore shortcuts", "not above", "normal style",
                                                   "placement normal", "maximize"}));
    ExpectBackAtTheMovedPlace();
    EXPECT_EQ(W().state, WindowState::Maximized);
    EXPECT_EQ(Env().lockdowns, (std::vector<bool>{true, false}));
    EXPECT_EQ(LastOfType("config")["kiosk"], false);
}

TEST_F(WindowFrameTest, InKioskTheWindowButtonsTheDesktopsCloseAndItsKeysDoNothing) {
    settings_["kiosk_mode"] = true;
    Start();
    W().calls.clear();
    for (const char* action : {"min", "max", "close", "drag"}) Command({{"cmd", "win"}, {"action", action}});
    window_->OnCloseRequested();
    desktop_.loop.RunPending();
    EXPECT_TRUE(W().calls.empty());
    EXPECT_EQ(W().moveDrags, 0);
    EXPECT_FALSE(W().destroyed);
    for (engine::VirtualKey key : {engine::kVkTab, engine::kVkF4, engine::kVkEscape})
        EXPECT_TRUE(ViewOf(0).RaiseAcceleratorKey(key, kAlt, engine::KeyEventKind::SystemKeyDown)) << key;
    EXPECT_TRUE(ViewOf(0).RaiseAcceleratorKey(engine::kVkLeftWin));
    EXPECT_TRUE(Chrome().RaiseAcceleratorKey(engine::kVkApps));
    EXPECT_TRUE(ViewOf(0).RaiseAcceleratorKey(engine::kVkEscape, {true, false, false}));
    EXPECT_EQ(window_->Tabs().size(), 1u);
    EXPECT_TRUE(window_->HandleAccelerator('A', {true, true, false}));  // the admin shortcut still works
}

TEST_F(WindowFrameTest, OutsideKioskTheSameKeysAreLeftToTheDesktopAndThePage) {
    Start();
    EXPECT_FALSE(ViewOf(0).RaiseAcceleratorKey(engine::kVkTab, kAlt, engine::KeyEventKind::SystemKeyDown));
    EXPECT_FALSE(ViewOf(0).RaiseAcceleratorKey(engine::kVkLeftWin));
    EXPECT_FALSE(ViewOf(0).RaiseAcceleratorKey(engine::kVkApps));
}

TEST_F(WindowFrameTest, APageFullScreenCoversTheMonitorWithoutChromeAndLeavingRestoresStyleAndPlacementExactly) {
    Start();
    MoveRestored();
    ViewOf(0).RaiseFullScreenChanged(true);
    EXPECT_TRUE(window_->ContentFullscreen());
    EXPECT_EQ(W().style, WindowStyle::FullScreen);
    ASSERT_TRUE(desktop_.loop.FireTimer(kFullscreenNoticeTimer));
    EXPECT_FALSE(Chrome().visible);
    EXPECT_EQ(*ViewOf(0).bounds, (os::Rect{0, 0, 1920, 1080}));

    ViewOf(0).RaiseFullScreenChanged(false);
    ExpectBackAtTheMovedPlace();
    EXPECT_EQ(W().state, WindowState::Normal);
    EXPECT_TRUE(Chrome().visible);
    EXPECT_EQ(*Chrome().bounds, (os::Rect{0, 4, 800, 88}));
}

TEST_F(WindowFrameTest, InKioskAPageFullScreenHidesTheChromeButChangesNoGeometry) {
    settings_["kiosk_mode"] = true;
    Start();
    W().calls.clear();
    ViewOf(0).RaiseFullScreenChanged(true);
    ASSERT_TRUE(desktop_.loop.FireTimer(kFullscreenNoticeTimer));
    EXPECT_FALSE(Chrome().visible);
    EXPECT_EQ(*ViewOf(0).bounds, (os::Rect{0, 0, 1920, 1080}));
    ViewOf(0).RaiseFullScreenChanged(false);
    EXPECT_TRUE(Chrome().visible);
    EXPECT_TRUE(W().calls.empty());
    EXPECT_EQ(W().style, WindowStyle::FullScreen);
}

// A page that fills the screen could imitate the browser; each time one enters full screen
// the browser itself shows the way out above it for a while, kiosk or not.
class FullscreenNoticeTest : public WindowFrameTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FullscreenNoticeTest, EveryPageFullScreenShowsTheWayOutAboveThePageForAWhile) {
    const bool kiosk = GetParam();
    settings_["kiosk_mode"] = kiosk;
    Start();
    for (int time = 0; time < 2; ++time) {
        {
            const int raised = Chrome().broughtToFront;
            Chrome().posted.clear();
            ViewOf(0).RaiseFullScreenChanged(true);
            EXPECT_EQ(LastOfType("fullscreenNotice"), (nlohmann::json{{"type", "fullscreenNotice"}, {"show", true}}));
            EXPECT_TRUE(Chrome().visible);
            EXPECT_EQ(*Chrome().bounds, (os::Rect{680, 24, 1240, 76}));
            EXPECT_GT(Chrome().broughtToFront, raised);
            EXPECT_EQ(*ViewOf(0).bounds, (os::Rect{0, 0, 1920, 1080}));
            ASSERT_TRUE(desktop_.loop.HasTimer(kFullscreenNoticeTimer));
            EXPECT_EQ(desktop_.loop.timers.at(kFullscreenNoticeTimer).periodMs, kFullscreenNoticeMs);
            if (time == 0) {
                ASSERT_TRUE(desktop_.loop.FireTimer(kFullscreenNoticeTimer));
                EXPECT_EQ(LastOfType("fullscreenNotice"), (nlohmann::json{{"type", "fullscreenNotice"}, {"show", false}}));
                EXPECT_FALSE(Chrome().visible);
                ViewOf(0).RaiseFullScreenChanged(false);
            } else {
                // Leaving before the time is up takes the notice away at once.
                ViewOf(0).RaiseFullScreenChanged(false);
                EXPECT_FALSE(desktop_.loop.HasTimer(kFullscreenNoticeTimer));
                EXPECT_EQ(LastOfType("fullscreenNotice"), (nlohmann::json{{"type", "fullscreenNotice"}, {"show", false}}));
            }
            EXPECT_TRUE(Chrome().visible);
            EXPECT_EQ(Chrome().bounds->top, 0);
            EXPECT_EQ(Chrome().bounds->Height(), kDefaultChromeHeight);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NormalAndKiosk, FullscreenNoticeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Kiosk" : "Normal"; });

TEST_F(WindowFrameTest, KioskBetweenAPagesFullScreenAndItsEndKeepsTheCustomersPlacement) {
    Start();
    MoveRestored();
    ViewOf(0).RaiseFullScreenChanged(true);
    window_->SetKioskMode(true);
    ViewOf(0).RaiseFullScreenChanged(false);
    EXPECT_EQ(W().style, WindowStyle::FullScreen);
    window_->SetKioskMode(false);
    ExpectBackAtTheMovedPlace();
    EXPECT_EQ(W().state, WindowState::Maximized);
}

TEST_F(WindowFrameTest, KioskEndingWhileAPageIsFullScreenLeavesItCoveredUntilThePageLeavesMaximised) {
    Start();
    MoveRestored();
    window_->SetKioskMode(true);
    ViewOf(0).RaiseFullScreenChanged(true);
    window_->SetKioskMode(false);
    EXPECT_EQ(W().style, WindowStyle::FullScreen);
    EXPECT_FALSE(W().keepAbove);
    EXPECT_FALSE(W().shortcutsInhibited);
    ViewOf(0).RaiseFullScreenChanged(false);
    ExpectBackAtTheMovedPlace();
    EXPECT_EQ(W().state, WindowState::Maximized);
}

TEST_F(WindowFrameTest, KioskToggledAHundredTimesLosesNoPlacement) {
    Start();
    MoveRestored();
    for (int i = 0; i < 100; ++i) {
        window_->SetKioskMode(true);
        window_->SetKioskMode(false);
        W().state = WindowState::Normal;  // the customer restores it each time
    }
    ExpectBackAtTheMovedPlace();
    EXPECT_EQ(Env().lockdowns.size(), 200u);
    EXPECT_FALSE(Env().lockdowns.back());
}

TEST_F(WindowFrameTest, APageEnteringAndLeavingFullScreenInALoopLosesNoPlacement) {
    Start();
    MoveRestored();
    for (int i = 0; i < 100; ++i) {
        ViewOf(0).RaiseFullScreenChanged(true);
        ViewOf(0).RaiseFullScreenChanged(true);
        ViewOf(0).RaiseFullScreenChanged(false);
    }
    ExpectBackAtTheMovedPlace();
    EXPECT_EQ(W().state, WindowState::Normal);
    EXPECT_TRUE(Chrome().visible);
}

TEST_F(WindowFrameTest, SwitchingTabsLeavesAPagesFullScreenByTheSameRestore) {
    Start();
    window_->OpenTab("", false);
    CompleteViews();
    MoveRestored();
    ViewOf(0).RaiseFullScreenChanged(true);
    window_->ActivateTab(window_->Tabs()[1]->Id());
    EXPECT_FALSE(window_->ContentFullscreen());
    ExpectBackAtTheMovedPlace();
}

// The ways a customer could reach another program through the window's own services.
struct EscapeCase {
    const char* name;
    bool kiosk;
    size_t handedToDesktop;
};

class EscapeRouteTest : public WindowFrameTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeRouteTest, DownloadsOpenAndShowInFolderReachTheDesktopOnlyOutsideKiosk) {
    settings_["kiosk_mode"] = GetParam().kiosk;
    settings_["download_path"] = dir_ / "downloads";
    Start();
    auto operation =
        std::make_shared<engine::fake::FakeDownloadOperation>("https://files.example/report.pdf", "application/pdf", 9);
    ViewOf(0).RaiseDownloadStarting(operation, "report.pdf");
    operation->Complete();
    desktop_.loop.RunPending();
    const nlohmann::json items = LastOfType("downloads")["items"];
    ASSERT_EQ(items.size(), 1u);
    Command({{"cmd", "dl"}, {"action", "open"}, {"id", items[0]["id"]}});
    Command({{"cmd", "dl"}, {"action", "folder"}, {"id", items[0]["id"]}});
    EXPECT_EQ(desktop_.openedUris.size(), GetParam().handedToDesktop);
}

TEST_P(EscapeRouteTest, TheMissingEnginesDownloadPageOpensOnlyOutsideKiosk) {
    settings_["kiosk_mode"] = GetParam().kiosk;
    engine_.failCall = engine::kFail;
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    ASSERT_TRUE(desktop_.AnswerAlert(true));
    EXPECT_EQ(desktop_.openedUris.size(), GetParam().handedToDesktop / 2);
    EXPECT_TRUE(W().destroyed);
}

TEST_P(EscapeRouteTest, TheDefaultBrowserCommandStartsTheDesktopsSettingsOnlyOutsideKiosk) {
    settings_["kiosk_mode"] = GetParam().kiosk;
    int started = 0;
    WindowServices services = Services();
    services.openDefaultAppsSettings = [&] { ++started; };
    window_ = std::make_unique<BrowserWindow>(services);
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    ASSERT_TRUE(engine_.CompleteEnvironment());
    CompleteViews();
    Command({{"cmd", "setDefault"}});
    EXPECT_EQ(static_cast<size_t>(started), GetParam().handedToDesktop / 2);
}

TEST_P(EscapeRouteTest, AnAppLinkOutsideTheAllowListReachesNoProgram) {
    settings_["kiosk_mode"] = GetParam().kiosk;
    Start();
    ViewOf(0).RaiseLaunchingExternalUriScheme("mailto:someone@example.com", true);
    ViewOf(0).RaiseLaunchingExternalUriScheme("file:///etc/passwd", true);
    desktop_.loop.RunPending();
    EXPECT_TRUE(desktop_.openedUris.empty());
}

INSTANTIATE_TEST_SUITE_P(Presentations, EscapeRouteTest,
                         ::testing::Values(EscapeCase{"Normal", false, 2}, EscapeCase{"Kiosk", true, 0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace browser
