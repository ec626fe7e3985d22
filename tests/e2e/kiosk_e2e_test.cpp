/*
 * Drives the whole browser, started by the BrowserE2eTest fixture, on a private X server under
 * openbox, under no window manager, or under one that refuses full screen. It judges the browser
 * from outside: window geometry and _NET_WM_STATE through xdotool and xprop, and pixel colours
 * from screenshots. Two pages served by the fixture's site enter full screen on a click or on the
 * f key. The tests cover kiosk mode holding the monitor against system keys while the admin panel
 * stays reachable, the full-screen notice in Arabic and English, the exact restore after a page
 * leaves full screen, and real drags on the window. Tool output goes through files, so each Run
 * waits for its tool to exit.
 */
#include <sstream>

#include "os/geometry.h"
#include "tests/e2e/browser_fixture.h"
#include "tests/e2e/x_tools.h"

namespace e2e {
namespace {

// The background of both test pages, sampled in screenshots to tell whether the page covers a
// point.
constexpr unsigned kBluePage = 0x2962ff;
constexpr unsigned kPanelSurface = 0x0f1116;
const std::string kFullScreenState = "_NET_WM_STATE_FULLSCREEN";

// The browser on a desktop managed by openbox, as a person at its keyboard and mouse finds
// it: where its window is and what the window manager says of it.
class KioskE2eTest : public BrowserE2eTest {
protected:
    void SetUp() override {
        BrowserE2eTest::SetUp();
        // An empty list means no manager; otherwise the manager's output goes to wm.txt, and the
        // test waits up to 20 s for it to take the screen.
        if (const std::vector<std::string> wm = WindowManager(); !wm.empty()) {
            wm_ = std::make_unique<Process>(wm, Tools(), dir_ / "wm.txt");
            ASSERT_TRUE(WaitFor([&] { return Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                                             std::string::npos; },
                                20s));
        }
    }
    // Subclasses override this to run no manager or the refusing one.
    virtual std::vector<std::string> WindowManager() const { return {"openbox", "--sm-disable"}; }

    void AddSitePages() override {
        BrowserE2eTest::AddSitePages();
        // A click makes the page's element full screen: a user gesture, as the engine wants.
        site_.Get("/video.html", [](const httplib::Request&, httplib::Response& res) {
            // With no margin and a height of 100vh, the blue fills the viewport, so any point in
            // the page area reads kBluePage.
            res.set_content("<!doctype html><title>Video</title><body style='margin:0;height:100vh;background:#2962ff' "
                            "onclick='document.documentElement.requestFullscreen()'>",
                            "text/html");
        });
        // A key makes it full screen, and the page draws a browser of its own in it.
        site_.Get("/game.html", [](const httplib::Request&, httplib::Response& res) {
            // The 84-pixel dark div is the page's own bar, drawn where the browser's chrome would
            // be, and kPagesOwnStrip tells it apart.
            res.set_content("<!doctype html><title>Game</title><body style='margin:0;height:100vh;background:#2962ff' "
                            "onkeydown=\"if(event.key==='f')document.documentElement.requestFullscreen()\">"
                            "<div style='height:84px;background:#060709'></div>",
                            "text/html");
        });
    }

    std::map<std::string, std::string> Tools() const {
        // HOME under the temp dir gives each test its own home directory.
        return {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}, {"HOME", dir_ / "home"}};
    }
    std::string Run(std::vector<std::string> argv) {
        const std::string out = dir_ / "tool.txt";
        std::filesystem::remove(out);
        Process tool(argv, Tools(), out);
        // A negative result means the tool did not end within 10 s, which yields empty output. No
        // loop needs pumping here because the browser runs in its own process.
        if (tool.WaitExit(10s) < 0) return {};
        return testing_support::ReadText(out);
    }

    std::string BrowserWindow() { return FirstWord(Run({"xdotool", "search", "--name", "^Vandrel Browser$"})); }
    // The admin panel: our other shown window (the tools cannot read its Arabic title).
    std::string PanelWindow() {
        const std::string main = BrowserWindow();
        // Every visible window of the browser's class is listed; the first id that is not the main
        // window is taken as the panel, and the result is empty when none is shown.
        std::istringstream ids(Run({"xdotool", "search", "--onlyvisible", "--class", "^vandrel-browser$"}));
        for (std::string id; ids >> id;)
            if (id != main) return id;
        return {};
    }
    os::Rect Geometry() { return ParseShellGeometry(Run({"xdotool", "getwindowgeometry", "--shell", BrowserWindow()})); }
    bool SettlesAt(const os::Rect& rect) {
        return WaitFor([&] { return Geometry() == rect; }, 15s);
    }
    std::string WmState() { return Run({"xprop", "-id", BrowserWindow(), "_NET_WM_STATE"}); }
    std::string ActiveWindow() { return FirstWord(Run({"xdotool", "getactivewindow"})); }
    void Drag(int fromX, int fromY, int toX, int toY) {
        Xdo({"mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"});
        Xdo({"mousemove", std::to_string((fromX + toX) / 2), std::to_string((fromY + toY) / 2)});
        Xdo({"mousemove", std::to_string(toX), std::to_string(toY)});
        Xdo({"mouseup", "1"});
    }
    // The pixel at (700,10) lies in the chrome's strip; when a page is full screen it reads blue
    // instead.
    bool ChromeShown() { return TakeScreenshot(x_->display()).Has(700, 10, kStripColour); }

    std::unique_ptr<Process> wm_;
};

const os::Rect kMonitor{0, 0, 1280, 800};

TEST_F(KioskE2eTest, KioskCoversTheMonitorAboveEverythingAndTheUsualKeysLeadNowhere) {
    WriteSettings(R"({"kiosk_mode":true})");
    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage());
    // On failure the message shows the left, top and width the window reached.
    EXPECT_TRUE(SettlesAt(kMonitor)) << Geometry().left << "," << Geometry().top << " " << Geometry().Width();
    EXPECT_TRUE(WaitFor([&] { return WmState().find("_NET_WM_STATE_ABOVE") != std::string::npos; }, 10s)) << WmState();
    EXPECT_NE(WmState().find(kFullScreenState), std::string::npos);

    Process other({"xmessage", "-geometry", "300x100+50+50", "another program"}, Tools(), dir_ / "other.txt");
    ASSERT_TRUE(WaitFor([&] { return Run({"xdotool", "search", "--onlyvisible", "--name", "^xmessage$"}).size() > 1; }, 10s));
    // A click in the page area makes the browser the active window before the keys are sent.
    Xdo({"mousemove", "640", "600", "click", "1"});
    const std::string ours = BrowserWindow();
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == ours; }, 10s));
    // Each combination that would switch, close or open a menu is sent; a second later the browser
    // must still be active, running and covering the monitor.
    for (const char* keys : {"alt+Tab", "alt+F4", "ctrl+Escape", "alt+Escape", "super", "Menu"}) Keys(keys);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(ActiveWindow(), ours);
    EXPECT_TRUE(browser->Running());
    EXPECT_EQ(Geometry(), kMonitor);
    EXPECT_TRUE(ShowsChromeAndStartPage(TakeScreenshot(x_->display())));

    // The operator's ways in stay open: the shortcut and the admin button (at the left end
    // of the mirrored toolbar) bring the panel up over the kiosk window.
    Keys("ctrl+shift+a");
    std::string panel;
    // The predicate stores the id in panel as it searches, so the variable holds the panel once it
    // is found; the log is printed on failure.
    ASSERT_TRUE(WaitFor([&] { return !(panel = PanelWindow()).empty(); }, 20s)) << LogText();
    EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == panel; }, 10s));
    // Its side list painted in the surface colour: the page is there to take the key.
    ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(1000, 600, kPanelSurface); }, 20s));
    Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return PanelWindow().empty(); }, 10s));
    // (25,62) is the admin button at the left end of the mirrored toolbar.
    Xdo({"mousemove", "25", "62", "click", "1"});
    EXPECT_TRUE(WaitFor([&] { return !(panel = PanelWindow()).empty() && ActiveWindow() == panel; }, 20s)) << LogText();
    EXPECT_EQ(Geometry(), kMonitor);
}

// The colour of the page's own 84-pixel strip, sampled at y=30 inside it.
constexpr unsigned kPagesOwnStrip = 0x060709;

class FullscreenNoticeE2eTest : public KioskE2eTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FullscreenNoticeE2eTest, APageEnteringFullScreenByAKeyGetsTheBrowsersNoticeForAFewSeconds) {
    // The parameter becomes the UI language, for example {"ui_language":"ar"}.
    WriteSettings(std::string(R"({"ui_language":")") + GetParam() + R"("})");
    auto browser = Start({SiteUrl("/game.html")});
    ASSERT_TRUE(WaitForPageColour(kBluePage, 30s));
    // The click gives the page keyboard focus so that f reaches its onkeydown handler.
    Xdo({"mousemove", "640", "600", "click", "1"});
    // A second round shows that the notice comes back on a later entry, not only on the first.
    for (int time = 0; time < 2; ++time) {
        Keys("f");
        ASSERT_TRUE(WaitFor([&] { return WmState().find(kFullScreenState) != std::string::npos; }, 10s));
        Screenshot shot;
        // shot keeps the last frame the predicate captured, so the saved image and the colour
        // check use the frame that showed the notice.
        const bool noticed = WaitFor([&] { return ShowsFullscreenNotice(shot = TakeScreenshot(x_->display())); }, 5s);
        ASSERT_TRUE(noticed) << LogText();
        const auto shown = std::chrono::steady_clock::now();
        if (time == 0) KeepScreenshot(shot, std::string("fullscreen-notice-") + GetParam());
        EXPECT_TRUE(shot.Has(640, 600, kBluePage));
        // It goes by itself, and the page keeps the whole screen.
        ASSERT_TRUE(WaitFor([&] { return !ShowsFullscreenNotice(shot = TakeScreenshot(x_->display())); }, 10s));
        // The time is measured from the first sighting to the disappearance and must exceed 2000
        // ms; the printf reports it.
        const auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shown);
        std::printf("notice seen for about %lld ms\n", static_cast<long long>(gone.count()));
        EXPECT_GT(gone.count(), 2000);
        // (366,30) falls in the page's dark strip, showing that the page, not the chrome, holds
        // the top once the notice is gone.
        EXPECT_TRUE(shot.Has(366, 30, kPagesOwnStrip));
        EXPECT_NE(WmState().find(kFullScreenState), std::string::npos);
        Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return WmState().find(kFullScreenState) == std::string::npos; }, 10s));
        ASSERT_TRUE(WaitFor([&] { return ChromeShown(); }, 10s));
    }
    EXPECT_TRUE(browser->Running());
}

// The name generator turns each parameter into the test's name suffix, ending in ar or en.
INSTANTIATE_TEST_SUITE_P(Languages, FullscreenNoticeE2eTest, ::testing::Values("ar", "en"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(KioskE2eTest, APageFullScreenHidesTheChromeCoversTheMonitorAndEscapeRestoresExactly) {
    auto browser = Start({SiteUrl("/video.html")});
    ASSERT_TRUE(WaitForPageColour(kBluePage, 30s));
    // Under openbox the window starts maximised; before records that geometry so the restore can
    // be checked exactly.
    ASSERT_TRUE(WaitFor([&] { return WmState().find("MAXIMIZED_VERT") != std::string::npos; }, 10s));
    const os::Rect before = Geometry();
    ASSERT_TRUE(ChromeShown());

    Xdo({"mousemove", "640", "600", "click", "1"});
    ASSERT_TRUE(WaitFor([&] { return WmState().find(kFullScreenState) != std::string::npos; }, 10s));
    EXPECT_TRUE(SettlesAt(kMonitor));
    // The pixel at (700,10) turns blue once the chrome is hidden and the page reaches the top of
    // the screen.
    EXPECT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(700, 10, kBluePage); }, 10s));

    Keys("Escape");
    EXPECT_TRUE(WaitFor([&] { return WmState().find(kFullScreenState) == std::string::npos; }, 10s));
    EXPECT_TRUE(WaitFor([&] { return ChromeShown(); }, 10s));
    EXPECT_TRUE(SettlesAt(before));
    EXPECT_NE(WmState().find("MAXIMIZED_VERT"), std::string::npos);
    EXPECT_TRUE(browser->Running());
}

// In kiosk mode the window already covers the monitor, so a page's full screen must leave the
// geometry and the whole state string unchanged and only hide the chrome.
TEST_F(KioskE2eTest, InKioskAPageFullScreenOnlyHidesTheChrome) {
    WriteSettings(R"({"kiosk_mode":true})");
    auto browser = Start({SiteUrl("/video.html")});
    ASSERT_TRUE(WaitForPageColour(kBluePage, 30s));
    ASSERT_TRUE(SettlesAt(kMonitor));
    const std::string stateBefore = WmState();
    Xdo({"mousemove", "640", "600", "click", "1"});
    ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(700, 10, kBluePage); }, 10s));
    EXPECT_EQ(Geometry(), kMonitor);
    Keys("Escape");
    EXPECT_TRUE(WaitFor([&] { return ChromeShown(); }, 10s));
    EXPECT_EQ(Geometry(), kMonitor);
    EXPECT_EQ(WmState(), stateBefore);
}

TEST_F(KioskE2eTest, TheTopBandResizesAndTheTitleAreaMovesTheWindowWithRealDrags) {
    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage());
    ASSERT_TRUE(WaitFor([&] { return WmState().find("MAXIMIZED_VERT") != std::string::npos; }, 10s));
    // A double click on the title area restores the window: here the whole work area.
    Xdo({"mousemove", "700", "10", "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(WaitFor([&] { return WmState().find("MAXIMIZED_VERT") == std::string::npos; }, 10s)) << WmState();
    ASSERT_TRUE(SettlesAt(kMonitor));

    // y=1 is in the top band; dragging down by 100 moves the top from 0 to 100 while the bottom
    // stays at 800.
    Drag(640, 1, 640, 101);
    ASSERT_TRUE(SettlesAt(os::Rect{0, 100, 1280, 800})) << Geometry().top;
    // (700,115) is 15 pixels below the new top, in the title area, so dragging up by 50 moves the
    // whole window: {0,100,1280,800} becomes {0,50,1280,750}.
    Drag(700, 115, 700, 65);
    EXPECT_TRUE(SettlesAt(os::Rect{0, 50, 1280, 750})) << Geometry().top;
    EXPECT_TRUE(browser->Running());
}

// No window manager at all, as in the café's kiosk session: nobody grants full screen, and
// the browser still covers the monitor and takes the customer's typing.
class UnmanagedKioskE2eTest : public KioskE2eTest {
protected:
    // An empty list makes SetUp skip both starting a manager and waiting for one.
    std::vector<std::string> WindowManager() const override { return {}; }
    void CoversTheMonitorAndStaysUsable();
};

// The window must cover the monitor and also take typing: ctrl+l, the typed address and Return
// load the video page, whose blue proves the navigation happened while the geometry stayed the
// same.
void UnmanagedKioskE2eTest::CoversTheMonitorAndStaysUsable() {
    WriteSettings(R"({"kiosk_mode":true})");
    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage());
    EXPECT_TRUE(SettlesAt(kMonitor)) << Geometry().left << "," << Geometry().top << " " << Geometry().Width();
    Xdo({"mousemove", "640", "600", "click", "1"});
    Keys("ctrl+l");
    Type(SiteUrl("/video.html"));
    Keys("Return");
    EXPECT_TRUE(WaitForPageColour(kBluePage, 30s));
    EXPECT_EQ(Geometry(), kMonitor);
}

TEST_F(UnmanagedKioskE2eTest, KioskWithoutAWindowManagerStillCoversTheMonitorAndStaysUsable) {
    CoversTheMonitorAndStaysUsable();
}

// A window manager that advertises full screen and never grants it.
class RefusingWmKioskE2eTest : public UnmanagedKioskE2eTest {
protected:
    // Inherits the unmanaged scenario unchanged and only swaps in the refusing manager.
    std::vector<std::string> WindowManager() const override { return {VANDREL_REFUSING_WM}; }
};

TEST_F(RefusingWmKioskE2eTest, KioskRefusedFullScreenStillCoversTheMonitorAndStaysUsable) {
    CoversTheMonitorAndStaysUsable();
}

}  // namespace
}  // namespace e2e
