#pragma once

#include <mutex>

#include <algorithm>

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/files.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace e2e {

using namespace std::chrono_literals;

// Colours the default theme paints: the tab strip, the toolbar, and the start page.
constexpr unsigned kStripColour = 0x060709;
constexpr unsigned kToolbarColour = 0x111318;
constexpr unsigned kStartPage = 0x07080b;

inline std::string SourceDir() { return VANDREL_SOURCE_DIR; }
inline std::string BrowserExe() { return VANDREL_BROWSER_EXE; }

// The environment of a browser whose HOME and XDG folders are under dir.
inline std::map<std::string, std::string> PrivateEnvironment(const std::string& display, const std::string& dir) {
    return {{"DISPLAY", display},
            {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
            {"HOME", dir + "/home"},
            {"XDG_RUNTIME_DIR", dir + "/run"},
            {"XDG_DATA_HOME", dir + "/data"},
            {"XDG_CONFIG_HOME", dir + "/config"},
            {"XDG_CACHE_HOME", dir + "/cache"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"GSK_RENDERER", "cairo"},
            {"GTK_A11Y", "none"},
            {"NO_AT_BRIDGE", "1"}};
}

// The browser (or a second start handing over its arguments) in the private world under
// dir (tests/e2e/private-run.sh); no display when it is empty.
inline std::unique_ptr<Process> StartPrivateBrowser(const std::string& dir, const std::string& display,
                                                    const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {SourceDir() + "/tests/e2e/private-run.sh", dir, BrowserExe()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto environment = PrivateEnvironment(display, dir);
    if (display.empty()) environment.erase("DISPLAY");
    return std::make_unique<Process>(argv, environment, dir + "/browser-output.txt");
}

// The data folder: the machine-wide one (here the private overlay) as root, else the user's.
inline std::string PrivateDataDir(const std::string& dir) {
    return dir + (::geteuid() == 0 ? "/machine-data" : "/data/vandrel-browser");
}

// Real key presses and clicks through the X server, as a person makes them.
inline bool RunXdotool(const std::string& display, const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    Process xdotool(args, {{"DISPLAY", display}, {"PATH", "/usr/bin:/bin"}}, dir + "/xdotool.txt");
    return xdotool.WaitExit(10s) == 0;
}

// Screenshots for a person to look at, when VANDREL_E2E_SHOTS names a folder.
inline void KeepScreenshot(const Screenshot& shot, const std::string& name) {
    const char* folder = std::getenv("VANDREL_E2E_SHOTS");
    if (!folder || !*folder) return;
    std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
}

// The block page: its card (the theme's surface colour) on the page colour, never the
// blank view colour a refused document would leave.
inline bool ShowsBlockPage(const Screenshot& shot) {
    constexpr unsigned kCard = 0x0f1116;
    return shot.RowHas(442, 345, 365, kCard, 1) && shot.Has(20, 780, kStartPage, 1);
}

// The browser as a customer's machine runs it, inside a private world: its own X server,
// HOME, XDG folders and machine-wide data folder, and a local site on loopback.
class BrowserE2eTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x_ = new XServer; }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
        for (const char* sub : {"home", "run", "data", "config", "cache"})
            std::filesystem::create_directories(dir_ / sub);
        std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
        AddSitePages();
        sitePort_ = site_.bind_to_any_port("127.0.0.1");
        siteThread_ = std::thread([this] { site_.listen_after_bind(); });
    }

    // The local site's pages; tests add theirs before the server starts.
    virtual void AddSitePages() {
        site_.Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
            ++pageHits_;
            res.set_content("<!doctype html><title>Forwarded</title><body style='margin:0;background:#00c853'>",
                            "text/html");
        });
        site_.Get("/with-blocked.html", [this](const httplib::Request&, httplib::Response& res) {
            const std::string port = std::to_string(sitePort_);
            res.set_content("<!doctype html><img src='http://ads.blocked.test:" + port + "/mark/blocked'>"
                            "<img src='http://127.0.0.1:" + port + "/mark/allowed'>",
                            "text/html");
        });
        site_.Get("/to-blocked", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "http://blocked.test:" + std::to_string(sitePort_) + "/mark/blocked-document");
        });
        site_.Get("/mark/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(marksLock_);
            marks_.push_back(req.matches[1]);
            res.set_content("", "image/gif");
        });
    }

    // The local site received a request for /mark/<name>.
    bool Marked(const std::string& name) {
        std::lock_guard<std::mutex> lock(marksLock_);
        return std::find(marks_.begin(), marks_.end(), name) != marks_.end();
    }

    void TearDown() override {
        if (HasFailure())
            std::printf("browser output:\n%s\n", testing_support::ReadText(dir_ / "browser-output.txt").c_str());
        site_.stop();
        siteThread_.join();
    }

    void Xdo(std::vector<std::string> args) { ASSERT_TRUE(RunXdotool(x_->display(), dir_.path(), args)); }
    void Keys(const std::string& keys) { Xdo({"key", "--delay", "120", keys}); }
    void Type(const std::string& text) { Xdo({"type", "--delay", "20", text}); }

    std::string SiteUrl(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(sitePort_) + path;
    }

    std::map<std::string, std::string> Environment() const { return PrivateEnvironment(x_->display(), dir_.path()); }

    std::unique_ptr<Process> Start(std::vector<std::string> args = {}, bool withDisplay = true) {
        return StartPrivateBrowser(dir_.path(), withDisplay ? x_->display() : "", args);
    }

    std::string DataDir() const { return PrivateDataDir(dir_.path()); }
    void WriteSettings(const std::string& json) {
        std::filesystem::create_directories(DataDir());
        testing_support::WriteText(DataDir() + "/settings.json", json);
    }
    std::string LogText() const { return testing_support::ReadText(DataDir() + "/browser.log"); }
    int StartLines() const {
        std::string log = LogText();
        int n = 0;
        for (size_t at = log.find("  Starting Vandrel Browser 4.0.4\r\n"); at != std::string::npos;
             at = log.find("  Starting Vandrel Browser 4.0.4\r\n", at + 1))
            ++n;
        return n;
    }

    // Both views painted: the tab strip and toolbar at the top, the start page below, to
    // the bottom corner beside the mascot (which stands there in a left-to-right language).
    static bool ShowsChromeAndStartPage(const Screenshot& shot) {
        return shot.Has(700, 10, kStripColour) && shot.Has(3, 60, kToolbarColour) && shot.Has(100, 300, kStartPage) &&
               shot.Has(1268, 700, kStartPage);
    }
    bool WaitForStartPage(std::chrono::milliseconds limit = 30s) {
        return WaitFor([&] { return ShowsChromeAndStartPage(TakeScreenshot(x_->display())); }, limit);
    }
    // The page area (below any banner) shows the colour.
    bool WaitForPageColour(unsigned colour, std::chrono::milliseconds limit = 15s) {
        return WaitFor([&] { return TakeScreenshot(x_->display()).Has(640, 600, colour); }, limit);
    }
    // Where the browser says how to leave a page's full screen: its surface colour at the
    // notice's start, above a page that may paint its own imitation of the strip.
    static bool ShowsFullscreenNotice(const Screenshot& shot) {
        constexpr unsigned kSurface = 0x171a21;
        return shot.Has(366, 30, kSurface) && shot.Has(914, 70, kSurface);
    }
    // Drags what a helper window offers onto the empty part of the tab strip with real
    // pointer events, as a customer would from a file manager or another browser.
    void DropOnStrip(const std::string& kind, const std::string& value) {
        Process source({VANDREL_DRAG_SOURCE, kind, value}, Environment(), dir_ / "drag-source.txt");
        // Along the strip's rows only, from a source window over its far end.
        Xdo({"search", "--sync", "--name", "vandrel-drag-source", "windowmove", "%1", "260", "0"});
        std::this_thread::sleep_for(500ms);
        Xdo({"mousemove", "380", "12", "mousedown", "1", "sleep", "0.3", "mousemove", "390", "14", "sleep", "0.2",
             "mousemove", "450", "12", "sleep", "0.2", "mousemove", "600", "12", "sleep", "0.2", "mousemove", "702",
             "12", "sleep", "0.6", "mouseup", "1"});
        std::this_thread::sleep_for(1500ms);
        source.Signal(SIGTERM);
        source.WaitExit(5s);
    }

    static XServer* x_;
    testing_support::TempDir dir_;
    httplib::Server site_;
    int sitePort_ = 0;
    std::thread siteThread_;
    std::atomic<int> pageHits_{0};
    std::mutex marksLock_;
    std::vector<std::string> marks_;
};

}  // namespace e2e
