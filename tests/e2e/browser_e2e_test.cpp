#include <signal.h>

#include "tests/e2e/browser_fixture.h"

namespace e2e {

XServer* BrowserE2eTest::x_ = nullptr;

namespace {

using testing_support::ReadText;

constexpr unsigned kForwardedPage = 0x00c853;


TEST_F(BrowserE2eTest, StartsLogsAndPaintsTheChromeAndTheStartPage) {
    auto started = std::chrono::steady_clock::now();
    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage()) << ReadText(dir_ / "browser-output.txt");
    auto firstPaint = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    RecordProperty("start_to_first_paint_ms", static_cast<int>(firstPaint.count()));
    std::printf("start to first paint of both views: %lld ms\n", static_cast<long long>(firstPaint.count()));
    EXPECT_EQ(StartLines(), 1);
    EXPECT_TRUE(browser->Running());

    browser->Signal(SIGTERM);
    EXPECT_EQ(browser->WaitExit(10s), 0);
    EXPECT_FALSE(app::IsFile(dir_ / "run/vandrel-browser/instance.sock"));
}

TEST_F(BrowserE2eTest, StartRegistersTheBrowserWithTheDesktopAndASecondStartLeavesItAlone) {
    const std::string entry = dir_ / "data/applications/vandrel-browser.desktop";
    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage());
    const std::string text = ReadText(entry);
    const std::string exe = std::filesystem::canonical(BrowserExe()).string();
    EXPECT_NE(text.find("\nExec=\"" + exe + "\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("x-scheme-handler/https;"), std::string::npos);
    const auto written = std::filesystem::last_write_time(entry);
    browser->Signal(SIGTERM);
    ASSERT_EQ(browser->WaitExit(10s), 0);

    auto again = Start();
    ASSERT_TRUE(WaitForStartPage());
    EXPECT_EQ(std::filesystem::last_write_time(entry), written);
    EXPECT_EQ(ReadText(entry), text);
    again->Signal(SIGTERM);
    EXPECT_EQ(again->WaitExit(10s), 0);
}

TEST_F(BrowserE2eTest, SecondStartHandsItsUrlToTheRunningBrowserAndLeaves) {
    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage());
    const std::string url = "http://127.0.0.1:" + std::to_string(sitePort_) + "/page.html";
    auto second = Start({url});
    EXPECT_EQ(second->WaitExit(5s), 0);
    EXPECT_TRUE(WaitFor([&] { return pageHits_ > 0; }, 15s));
    EXPECT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(100, 300, kForwardedPage); }, 15s));
    EXPECT_TRUE(browser->Running());
    EXPECT_EQ(StartLines(), 1);
}

TEST_F(BrowserE2eTest, WithTheSpeedLimitOnPagesComeThroughTheLocalProxy) {
    std::filesystem::create_directories(DataDir());
    testing_support::WriteText(DataDir() + "/settings.json", R"({"speed_limit_enabled":true,"speed_limit_kbps":256})");
    auto browser = Start({"http://127.0.0.1:" + std::to_string(sitePort_) + "/page.html"});
    EXPECT_TRUE(WaitFor([&] { return pageHits_ > 0; }, 20s)) << LogText();
    EXPECT_TRUE(WaitFor([&] { return LogText().find("  Speed limit active: 256 KB/s\r\n") != std::string::npos; }, 5s))
        << LogText();
}

TEST_F(BrowserE2eTest, WithoutTheSpeedLimitNoLineSpeaksOfOne) {
    auto browser = Start({"http://127.0.0.1:" + std::to_string(sitePort_) + "/page.html"});
    EXPECT_TRUE(e2e::WaitFor([&] { return pageHits_ > 0; }, 20s)) << LogText();
    const std::string log = LogText();
    EXPECT_NE(log.find("  Starting Vandrel Browser 4.0.4\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Speed limit"), std::string::npos) << log;
    EXPECT_EQ(log.find("proxy failed to start"), std::string::npos) << log;
}

TEST_F(BrowserE2eTest, EndSessionWithNothingRunningExitsAtOnceAndLeavesNoFile) {
    auto start = std::chrono::steady_clock::now();
    auto browser = Start({"--end-session"});
    EXPECT_EQ(browser->WaitExit(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    for (const char* sub : {"home", "run", "data", "config", "cache"})
        EXPECT_TRUE(std::filesystem::is_empty(dir_ / sub)) << sub;
    if (::geteuid() == 0) {
        EXPECT_TRUE(std::filesystem::is_empty(dir_ / "machine-data"));
    }
}

TEST_F(BrowserE2eTest, WithoutADisplayNoWindowCanBeMadeAndTheExitCodeIs1) {
    auto browser = Start({}, false);
    EXPECT_EQ(browser->WaitExit(10s), 1);
    EXPECT_FALSE(app::IsFile(dir_ / "run/vandrel-browser/instance.sock"));
    const std::string output = ReadText(dir_ / "browser-output.txt");
    EXPECT_NE(output.find("the display cannot be opened"), std::string::npos) << output;
    EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << output;
}

// As after a restart that follows the old browser closely while the X server resets.
TEST_F(BrowserE2eTest, AnXServerThatAnswersOnlyAfterAWhileStillGetsTheWindow) {
    int number = 600 + ::getpid() % 300;
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
    const std::string display = ":" + std::to_string(number);
    auto browser = StartPrivateBrowser(dir_.path(), display);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(browser->Running()) << ReadText(dir_ / "browser-output.txt");
    Process late({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {{"PATH", "/usr/bin:/bin"}},
                 dir_ / "late-x.txt");
    EXPECT_TRUE(WaitFor([&] { return TakeScreenshot(display).Has(640, 600, kStartPage); }, 30s))
        << ReadText(dir_ / "browser-output.txt");
    browser->Signal(SIGTERM);
    EXPECT_EQ(browser->WaitExit(15s), 0);
    late.Signal(SIGTERM);
    late.WaitExit(5s);
}

TEST_F(BrowserE2eTest, RestartWaitsForTheRunningBrowserAndTakesOver) {
    auto first = Start();
    ASSERT_TRUE(WaitForStartPage());
    auto second = Start({"--restart"});
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(second->Running());
    EXPECT_EQ(StartLines(), 1);

    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitExit(10s), 0);
    EXPECT_TRUE(WaitFor([&] { return StartLines() == 2; }, 15s));
    EXPECT_TRUE(second->Running());
    EXPECT_TRUE(WaitForStartPage());
    second->Signal(SIGTERM);
    EXPECT_EQ(second->WaitExit(10s), 0);
}

TEST_F(BrowserE2eTest, BrowserStartsAndTakesHandOffsAfterACrash) {
    auto crashed = Start();
    ASSERT_TRUE(WaitForStartPage());
    crashed->Signal(SIGKILL);
    crashed->WaitExit(5s);
    ASSERT_TRUE(app::IsFile(dir_ / "run/vandrel-browser/instance.sock"));  // left behind

    auto browser = Start();
    EXPECT_TRUE(WaitFor([&] { return StartLines() == 2; }, 20s)) << LogText();
    ASSERT_TRUE(WaitForStartPage());
    auto second = Start({"http://127.0.0.1:" + std::to_string(sitePort_) + "/page.html"});
    EXPECT_EQ(second->WaitExit(5s), 0);
    EXPECT_TRUE(WaitFor([&] { return pageHits_ > 0; }, 15s));
}

TEST_F(BrowserE2eTest, TheTabRefusesRequestsToTheOperatorsBlockedSites) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the private hosts file (run as root)";
    testing_support::WriteText(dir_ / "extra-hosts", "127.0.0.1 ads.blocked.test\n");
    std::filesystem::create_directories(DataDir());
    testing_support::WriteText(DataDir() + "/settings.json", R"({"blocked_sites":["blocked.test"]})");
    auto browser = Start({"http://127.0.0.1:" + std::to_string(sitePort_) + "/with-blocked.html"});
    ASSERT_TRUE(e2e::WaitFor([&] { return Marked("allowed"); }, 20s)) << LogText();
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(Marked("blocked"));
}

TEST_F(BrowserE2eTest, ABlockedSiteReachedThroughARedirectShowsTheBlockPageAndIsNeverAsked) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the private hosts file (run as root)";
    testing_support::WriteText(dir_ / "extra-hosts", "127.0.0.1 blocked.test\n");
    WriteSettings(R"({"blocked_sites":["blocked.test"]})");
    auto browser = Start({SiteUrl("/to-blocked")});
    EXPECT_TRUE(WaitFor([&] { return ShowsBlockPage(TakeScreenshot(x_->display())); }, 30s)) << LogText();
    EXPECT_FALSE(Marked("blocked-document"));
}

TEST_F(BrowserE2eTest, ASiteNewlyBlockedInAManagedFileShowsTheBlockPageInAnOpenTab) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the private hosts file (run as root)";
    testing_support::WriteText(dir_ / "extra-hosts", "127.0.0.1 shop.test\n");
    std::filesystem::create_directories(dir_ / "managed");
    testing_support::WriteText(dir_ / "managed/10-volume.json", R"({"max_volume": 60})");
    auto browser = Start({"http://shop.test:" + std::to_string(sitePort_) + "/page.html"});
    ASSERT_TRUE(WaitForPageColour(kForwardedPage, 30s)) << LogText();

    // Written beside the folder and moved in, as configuration tools do.
    testing_support::WriteText(dir_ / "10-policy.json", R"({"blocked_sites": ["shop.test"]})");
    const auto moved = std::chrono::steady_clock::now();
    std::filesystem::rename(dir_ / "10-policy.json", dir_ / "managed/20-policy.json");
    // Screenshots back to back: the block page was up by the end of the first that shows it.
    std::chrono::milliseconds shown{0};
    for (;;) {
        const bool blocked = ShowsBlockPage(TakeScreenshot(x_->display()));
        shown = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - moved);
        if (blocked) break;
        ASSERT_LT(shown, 5s) << LogText();
    }
    RecordProperty("managed_change_to_block_page_ms", static_cast<int>(shown.count()));
    std::printf("managed file moved in to block page shown: %lld ms\n", static_cast<long long>(shown.count()));
    // How soon is a figure to read, not a bound to hold on a busy machine: the browser takes
    // the change up about 0.1 s after the move; the engine's own load of the block page in
    // the tab takes most of the rest.
    EXPECT_NE(LogText().find("Managed settings changed: 2 keys from 2 files"), std::string::npos) << LogText();
    EXPECT_TRUE(browser->Running());
}

}  // namespace
}  // namespace e2e
