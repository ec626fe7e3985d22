#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/files.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReadText;
using testing_support::TempDir;

constexpr unsigned kChromeBar = 0x35363a;
constexpr unsigned kChromeTab = 0x202124;
constexpr unsigned kStartPage = 0x07080b;  // the default theme's background
constexpr unsigned kForwardedPage = 0x00c853;

std::string SourceDir() { return VANDREL_SOURCE_DIR; }
std::string BrowserExe() { return VANDREL_BROWSER_EXE; }

// The browser as a customer's machine runs it, inside a private world: its own X server,
// HOME, XDG folders and machine-wide data folder, and a local site on loopback.
class BrowserE2eTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x_ = new e2e::XServer; }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
        for (const char* sub : {"home", "run", "data", "config", "cache"})
            std::filesystem::create_directories(dir_ / sub);
        std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
        site_.Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
            ++pageHits_;
            res.set_content("<!doctype html><title>Forwarded</title><body style='margin:0;background:#00c853'>",
                            "text/html");
        });
        sitePort_ = site_.bind_to_any_port("127.0.0.1");
        siteThread_ = std::thread([this] { site_.listen_after_bind(); });
    }

    void TearDown() override {
        if (HasFailure()) std::printf("browser output:\n%s\n", ReadText(dir_ / "browser-output.txt").c_str());
        site_.stop();
        siteThread_.join();
    }

    std::map<std::string, std::string> Environment() const {
        return {{"DISPLAY", x_->display()},
                {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
                {"HOME", dir_ / "home"},
                {"XDG_RUNTIME_DIR", dir_ / "run"},
                {"XDG_DATA_HOME", dir_ / "data"},
                {"XDG_CONFIG_HOME", dir_ / "config"},
                {"XDG_CACHE_HOME", dir_ / "cache"},
                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                {"GSK_RENDERER", "cairo"},
                {"GTK_A11Y", "none"},
                {"NO_AT_BRIDGE", "1"}};
    }

    std::unique_ptr<e2e::Process> Start(std::vector<std::string> args = {}, bool withDisplay = true) {
        std::vector<std::string> argv = {SourceDir() + "/tests/e2e/private-run.sh", dir_.path(), BrowserExe()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto environment = Environment();
        if (!withDisplay) environment.erase("DISPLAY");
        return std::make_unique<e2e::Process>(argv, environment, dir_ / "browser-output.txt");
    }

    // The data folder: the machine-wide one (here the private overlay) as root, else the user's.
    std::string DataDir() const {
        return ::geteuid() == 0 ? dir_ / "machine-data" : dir_ / "data/vandrel-browser";
    }
    std::string LogText() const { return ReadText(DataDir() + "/browser.log"); }
    int StartLines() const {
        std::string log = LogText();
        int n = 0;
        for (size_t at = log.find("  Starting Vandrel Browser 4.0.4\r\n"); at != std::string::npos;
             at = log.find("  Starting Vandrel Browser 4.0.4\r\n", at + 1))
            ++n;
        return n;
    }

    // Both views painted: the chrome bar with its tab at the top, the start page below.
    static bool ShowsChromeAndStartPage(const e2e::Screenshot& shot) {
        return shot.Has(10, 40, kChromeBar) && shot.RowHas(40, 0, shot.width - 1, kChromeTab) &&
               shot.Has(100, 300, kStartPage) && shot.Has(1200, 700, kStartPage);
    }
    bool WaitForStartPage(std::chrono::milliseconds limit = 30s) {
        return e2e::WaitFor([&] { return ShowsChromeAndStartPage(e2e::TakeScreenshot(x_->display())); }, limit);
    }

    static e2e::XServer* x_;
    TempDir dir_;
    httplib::Server site_;
    int sitePort_ = 0;
    std::thread siteThread_;
    std::atomic<int> pageHits_{0};
};

e2e::XServer* BrowserE2eTest::x_ = nullptr;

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
    EXPECT_TRUE(e2e::WaitFor([&] { return pageHits_ > 0; }, 15s));
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::TakeScreenshot(x_->display()).Has(100, 300, kForwardedPage); }, 15s));
    EXPECT_TRUE(browser->Running());
    EXPECT_EQ(StartLines(), 1);
}

TEST_F(BrowserE2eTest, WithTheSpeedLimitOnPagesComeThroughTheLocalProxy) {
    std::filesystem::create_directories(DataDir());
    testing_support::WriteText(DataDir() + "/settings.json", R"({"speed_limit_enabled":true,"speed_limit_kbps":256})");
    auto browser = Start({"http://127.0.0.1:" + std::to_string(sitePort_) + "/page.html"});
    EXPECT_TRUE(e2e::WaitFor([&] { return pageHits_ > 0; }, 20s)) << LogText();
    EXPECT_TRUE(e2e::WaitFor([&] { return LogText().find("  Speed limit active: 256 KB/s\r\n") != std::string::npos; }, 5s))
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
    EXPECT_TRUE(e2e::WaitFor([&] { return StartLines() == 2; }, 15s));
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
    EXPECT_TRUE(e2e::WaitFor([&] { return StartLines() == 2; }, 20s)) << LogText();
    ASSERT_TRUE(WaitForStartPage());
    auto second = Start({"http://127.0.0.1:" + std::to_string(sitePort_) + "/page.html"});
    EXPECT_EQ(second->WaitExit(5s), 0);
    EXPECT_TRUE(e2e::WaitFor([&] { return pageHits_ > 0; }, 15s));
}

}  // namespace
