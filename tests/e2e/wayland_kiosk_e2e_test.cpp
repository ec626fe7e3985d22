// The kiosk on Wayland: the real browser under cage, the café's Wayland session, and under
// sway where keys are needed (cage 0.1.4 offers no virtual keyboard for wtype), each with
// its headless back end. Screenshots come from grim, keys from wtype.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kStripColour = 0x060709;
constexpr unsigned kToolbarColour = 0x111318;
constexpr unsigned kStartPage = 0x07080b;
constexpr unsigned kGreenPage = 0x00c853;
constexpr unsigned kPanelSurface = 0x0f1116;
constexpr unsigned kCaptureRefused = 0x2962ff;
constexpr unsigned kCaptureGranted = 0xd50000;
// The headless output's size.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Who runs the compositor and its clients when the test is root: cage refuses root.
constexpr uid_t kNobody = 65534;

bool OnPath(const std::string& tool) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin", "/usr/sbin"})
        if (::access((std::string(dir) + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// grim's portable pixmap: "P6", the size, 255, then the pixels.
Screenshot ParsePpm(const std::string& data) {
    std::istringstream in(data);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    Screenshot shot;
    if (magic != "P6" || depth != 255 || width <= 0 || height <= 0) return shot;
    in.get();
    const size_t size = size_t(width) * height * 3;
    const size_t at = static_cast<size_t>(in.tellg());
    if (data.size() < at + size) return shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + size));
    return shot;
}

class WaylandKioskE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"cage", "Xwayland", "sway", "grim", "wtype", "setpriv"})
            if (!OnPath(tool))
                GTEST_SKIP() << tool << " is not installed: scripts/install-deps.sh installs the Wayland kiosk's tools";
        for (const char* sub : {"home", "run", "data", "config", "cache", "machine-data"})
            std::filesystem::create_directories(dir_ / sub);
        ::chmod((dir_ / "run").c_str(), 0700);
        site_.Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
            ++pageHits_;
            res.set_content("<!doctype html><title>Typed</title><body style='margin:0;height:100vh;background:#00c853'>",
                            "text/html");
        });
        // A key asks to capture the screen; the page paints what it got.
        site_.Get("/capture.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<!doctype html><title>Capture</title><body style='margin:0;height:100vh;background:#00c853'>"
                "<script>function paint(c){document.body.style.background=c;}"
                "document.onkeydown=function(){try{navigator.mediaDevices.getDisplayMedia({video:true})"
                ".then(function(){paint('#d50000');},function(){paint('#2962ff');});}"
                "catch(e){paint('#2962ff');}};</script>",
                "text/html");
        });
        sitePort_ = site_.bind_to_any_port("127.0.0.1");
        siteThread_ = std::thread([this] { site_.listen_after_bind(); });
    }

    void TearDown() override {
        if (HasFailure()) std::printf("compositor and browser output:\n%s\n", ReadAll(dir_ / "session.txt").c_str());
        keyboard_.reset();
        compositor_.reset();
        if (siteThread_.joinable()) {
            site_.stop();
            siteThread_.join();
        }
    }

    static bool AsRoot() { return ::geteuid() == 0; }

    // The argument vector run as the unprivileged user when the test is root.
    static std::vector<std::string> Unprivileged(std::vector<std::string> argv) {
        if (!AsRoot()) return argv;
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        return argv;
    }

    // Everything under the folder belongs to whoever runs the session.
    void HandOverFolder() {
        if (!AsRoot()) return;
        ::chown(dir_.path().c_str(), kNobody, kNobody);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
            ::lchown(entry.path().c_str(), kNobody, kNobody);
    }

    // The machine-wide data folder as root (the private overlay), else the user's.
    std::string DataDir() const { return AsRoot() ? dir_ / "machine-data" : dir_ / "data/vandrel-browser"; }

    void WriteSettings(const std::string& json) {
        std::filesystem::create_directories(DataDir());
        std::ofstream(DataDir() + "/settings.json") << json;
    }

    std::map<std::string, std::string> SessionEnvironment() const {
        return {{"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
                {"HOME", dir_ / "home"},
                {"XDG_RUNTIME_DIR", dir_ / "run"},
                {"XDG_DATA_HOME", dir_ / "data"},
                {"XDG_CONFIG_HOME", dir_ / "config"},
                {"XDG_CACHE_HOME", dir_ / "cache"},
                {"WLR_BACKENDS", "headless"},
                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                // No graphics device here: the compositor draws on the CPU.
                {"WLR_RENDERER", "pixman"},
                {"GDK_BACKEND", "wayland"},
                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                {"GSK_RENDERER", "cairo"},
                {"GTK_A11Y", "none"},
                {"NO_AT_BRIDGE", "1"}};
    }

    // The compositor, in the browser's private world (tests/e2e/private-run.sh), with the
    // browser as its client.
    void StartSession(std::vector<std::string> compositor) {
        HandOverFolder();
        std::vector<std::string> argv = {std::string(VANDREL_SOURCE_DIR) + "/tests/e2e/private-run.sh", dir_.path()};
        for (const std::string& arg : Unprivileged(std::move(compositor))) argv.push_back(arg);
        compositor_ = std::make_unique<Process>(argv, SessionEnvironment(), dir_ / "session.txt");
        ASSERT_TRUE(WaitFor([&] { return !(socket_ = WaylandSocket()).empty(); }, 20s)) << "no Wayland socket";
    }

    void StartCage() {
        // A quirk of the headless back end: the one full-screen client's buffer is shown
        // as it is, and what grim then reads back is black. A turned output (here twice,
        // which grim turns back) is drawn by the compositor as a real screen would be.
        StartSession({"cage", "-r", "-r", "--", VANDREL_BROWSER_EXE});
    }

    // A desktop whose own keys close the focused window (Alt+F4) and end the session
    // (Ctrl+Alt+Backspace, as an X server's kill key does).
    void StartSway() {
        std::ofstream(dir_ / "sway.conf") << "output HEADLESS-1 resolution " << kWidth << "x" << kHeight << "\n"
                                          << "default_border none\n"
                                          << "bindsym Mod1+F4 kill\n"
                                          << "bindsym Ctrl+Mod1+BackSpace exit\n"
                                          << "exec " << VANDREL_BROWSER_EXE << "\n";
        StartSession({"sway", "-c", dir_ / "sway.conf"});
        if (HasFatalFailure()) return;
        // The seat has no keyboard of its own; one held for the whole test keeps a key
        // typed by the next wtype from arriving with the keyboard itself, unseen.
        keyboard_ = std::make_unique<Process>(Unprivileged({"wtype", "-s", "3600000"}), ToolEnvironment(),
                                              dir_ / "keyboard.txt");
        std::this_thread::sleep_for(500ms);
    }

    std::string WaylandSocket() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "run", error)) {
            const std::string name = entry.path().filename();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) return name;
        }
        return {};
    }

    std::map<std::string, std::string> ToolEnvironment() const {
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", dir_ / "home"},
                {"XDG_RUNTIME_DIR", dir_ / "run"},
                {"WAYLAND_DISPLAY", socket_}};
    }

    bool Tool(std::vector<std::string> argv) {
        Process tool(Unprivileged(std::move(argv)), ToolEnvironment(), dir_ / "tool.txt");
        return tool.WaitExit(15s) == 0;
    }

    void Keys(std::vector<std::string> args) {
        args.insert(args.begin(), "wtype");
        ASSERT_TRUE(Tool(args)) << ReadAll(dir_ / "tool.txt");
    }

    Screenshot Shot() {
        const std::string file = dir_ / "shot.ppm";
        std::filesystem::remove(file);
        if (!Tool({"grim", "-t", "ppm", file})) return {};
        return ParsePpm(ReadAll(file));
    }

    // The browser of this test's session is alive: a process of the browser's program with
    // this test's runtime folder. (The compositor starts it detached from itself.)
    bool BrowserRunning() const {
        const std::string runtime = "XDG_RUNTIME_DIR=" + dir_ / "run";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            std::error_code linkError;
            const auto exe = std::filesystem::read_symlink(entry.path() / "exe", linkError);
            if (linkError || exe != std::filesystem::path(VANDREL_BROWSER_EXE)) continue;
            std::string environ = ReadAll(entry.path() / "environ");
            for (size_t at = 0; at < environ.size();) {
                const size_t end = environ.find('\0', at);
                if (environ.compare(at, (end == std::string::npos ? environ.size() : end) - at, runtime) == 0) return true;
                if (end == std::string::npos) break;
                at = end + 1;
            }
        }
        return false;
    }

    // The tab strip and toolbar along the top and the start page down to the screen's far
    // corner: the window covers the whole output.
    static bool ShowsChromeAndStartPage(const Screenshot& shot) {
        return shot.width == kWidth && shot.height == kHeight && shot.Has(700, 10, kStripColour) &&
               shot.Has(3, 60, kToolbarColour) && shot.Has(100, 300, kStartPage) &&
               shot.Has(kWidth - 1, kHeight - 1, kStartPage) && shot.Has(kWidth / 2, kHeight - 3, kStartPage);
    }
    bool WaitForStartPage() { return WaitFor([&] { return ShowsChromeAndStartPage(Shot()); }, 40s); }
    bool WaitForPageColour(unsigned colour, std::chrono::milliseconds limit = 15s) {
        return WaitFor([&] { return Shot().Has(640, 500, colour); }, limit);
    }

    std::string SiteUrl(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(sitePort_) + path;
    }

    void TypeAddress(const std::string& url) {
        Keys({"-M", "ctrl", "l", "-m", "ctrl"});
        std::this_thread::sleep_for(300ms);
        Keys({"-d", "20", url});
        Keys({"-k", "Return"});
    }

    // Nothing in the session's output says an X call was made or GTK was misused.
    void ExpectCleanOutput() {
        const std::string output = ReadAll(dir_ / "session.txt");
        for (const char* sign : {"X Error", "BadWindow", "BadDrawable", "Gdk-CRITICAL", "Gtk-CRITICAL",
                                 "GLib-GObject-CRITICAL", "Lost connection"})
            EXPECT_EQ(output.find(sign), std::string::npos) << sign << " in:\n" << output;
    }

    testing_support::TempDir dir_;
    httplib::Server site_;
    int sitePort_ = 0;
    std::thread siteThread_;
    std::atomic<int> pageHits_{0};
    std::unique_ptr<Process> compositor_;
    std::unique_ptr<Process> keyboard_;
    std::string socket_;
};

TEST_F(WaylandKioskE2eTest, UnderCageTheKioskStartPageFillsTheScreenWithoutAWindowManager) {
    WriteSettings(R"({"kiosk_mode":true})");
    StartCage();
    ASSERT_TRUE(WaitForStartPage());
    EXPECT_TRUE(BrowserRunning());
    // Still there a while later, with nothing logged of X or of GTK's misuse.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(ShowsChromeAndStartPage(Shot()));
    EXPECT_TRUE(compositor_->Running());
    ExpectCleanOutput();
}

TEST_F(WaylandKioskE2eTest, ATypedAddressLoads) {
    WriteSettings(R"({"kiosk_mode":true})");
    StartSway();
    ASSERT_TRUE(WaitForStartPage());
    TypeAddress(SiteUrl("/page.html"));
    EXPECT_TRUE(WaitForPageColour(kGreenPage)) << "page requests: " << pageHits_;
    EXPECT_GE(pageHits_, 1);
}

TEST_F(WaylandKioskE2eTest, TheDesktopsWaysOutLeadNowhereAndTheOperatorsShortcutOpensThePanelAbove) {
    WriteSettings(R"({"kiosk_mode":true})");
    StartSway();
    ASSERT_TRUE(WaitForStartPage());
    Keys({"-M", "alt", "-k", "F4", "-m", "alt"});
    Keys({"-M", "ctrl", "-M", "alt", "-k", "BackSpace", "-m", "alt", "-m", "ctrl"});
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(compositor_->Running()) << "the session ended";
    EXPECT_TRUE(BrowserRunning());
    EXPECT_TRUE(ShowsChromeAndStartPage(Shot()));

    Keys({"-M", "ctrl", "-M", "shift", "-k", "a", "-m", "shift", "-m", "ctrl"});
    // The panel's side list in its surface colour, over the kiosk window's start page.
    EXPECT_TRUE(WaitFor([&] { return Shot().Has(1050, 600, kPanelSurface); }, 20s));
    // Beside it the kiosk window stays: the panel came above it, not in its place.
    EXPECT_TRUE(Shot().Has(20, 400, kStartPage));
    ExpectCleanOutput();
}

// The same keys reach the desktop when the browser does not hold them: the cases above
// prove the kiosk, not a desktop that ignores its own bindings.
TEST_F(WaylandKioskE2eTest, OutsideKioskModeTheDesktopsKeysCloseTheBrowserAndEndTheSession) {
    StartSway();
    ASSERT_TRUE(WaitForStartPage());
    ASSERT_TRUE(BrowserRunning());
    Keys({"-M", "alt", "-k", "F4", "-m", "alt"});
    EXPECT_TRUE(WaitFor([&] { return !BrowserRunning(); }, 15s));
    ASSERT_TRUE(compositor_->Running());
    // Only the desktop can end itself.
    Keys({"-M", "ctrl", "-M", "alt", "-k", "BackSpace", "-m", "alt", "-m", "ctrl"});
    EXPECT_TRUE(WaitFor([&] { return !compositor_->Running(); }, 10s));
}

TEST_F(WaylandKioskE2eTest, APageCannotCaptureTheScreen) {
    WriteSettings(R"({"kiosk_mode":true})");
    StartSway();
    ASSERT_TRUE(WaitForStartPage());
    TypeAddress(SiteUrl("/capture.html"));
    ASSERT_TRUE(WaitForPageColour(kGreenPage));
    Keys({"-k", "space"});
    EXPECT_TRUE(WaitForPageColour(kCaptureRefused, 10s));
    EXPECT_FALSE(Shot().Has(640, 500, kCaptureGranted));
}

}  // namespace
}  // namespace e2e
