/*
 * Checks that a tab whose page keeps allocating memory, or hangs while it gets input, is loaded
 * three times and then ends on the browser's own stopped page, while another tab keeps its page. A
 * global test environment builds one X server, GTK desktop, maximized window, WebKit backend and
 * engine environment, with a low web-process memory limit, before any test runs. Each test fixture
 * serves its pages from a loopback httplib server on its own thread and opens tabs through an
 * EngineTabHost wired to the shared objects. Every wait pumps the GLib loop with RunGlibUntil.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/folders.h"
#include "engine/engine.h"
#include "engine/webkit/webkit_backend.h"
#include "os/gtk/gtk_desktop.h"
#include "policy/internal_origin.h"
#include "policy/query.h"
#include "policy/url.h"
#include "tabs/tab.h"
#include "tests/e2e/engine_tab_host.h"
#include "tests/e2e/glib_wait.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Low enough to keep this test's own memory small; the browser's figure is far higher.
constexpr uint32_t kTestLimitMb = 200;
// The browser's own pages speak Arabic unless told otherwise.
constexpr const char* kStoppedTitle = "توقفت هذه الصفحة عن العمل";

// 32 MiB more every tenth of a second, each page of it written so that it is really used.
constexpr const char* kHungryPage =
    "<!doctype html><title>hungry</title><body><script>var kept = [];"
    "setInterval(function () { var a = new Float64Array(4 << 20); a.fill(1); kept.push(a); }, 100);"
    "</script>";

// One X server, desktop and engine for the whole program: GTK keeps to the first display.
struct Engine {
    // Holds the folders, the XDG runtime directory and the engine's user data; it is freed only
    // when world is deleted, after everything that used it.
    testing_support::TempDir dir;
    std::unique_ptr<e2e::XServer> x;
    os::WindowDelegate windowDelegate;
    std::unique_ptr<os::Desktop> desktop;
    std::unique_ptr<os::Window> window;
    std::unique_ptr<engine::Backend> backend;
    std::unique_ptr<engine::Environment> environment;
};
// Shared by the environment and the fixtures; non-null only between the environment's SetUp and
// TearDown, which each test's SetUp asserts.
Engine* world = nullptr;

class EngineEnvironment : public ::testing::Environment {
public:
    // The X server is started and handed to the engine before the desktop is made, and
    // XDG_RUNTIME_DIR is set first, so GTK and WebKit come up on that display and directory. The
    // environment arrives asynchronously; if it is not there within 20 s it stays null and every
    // test stops at its first assertion.
    void SetUp() override {
        world = new Engine;
        world->x = std::make_unique<e2e::XServer>();
        e2e::UseForEngine(*world->x);
        testing_support::UseFoldersIn(world->dir);
        ::setenv("XDG_RUNTIME_DIR", world->dir.path().c_str(), 1);
        world->desktop = os::gtk::CreateDesktop();
        world->window = world->desktop->CreateTopLevel("process failure test", &world->windowDelegate);
        world->window->ShowMaximized(os::Rect{0, 0, 1000, 700});
        world->backend = engine::webkit::CreateBackend();
        engine::EnvironmentOptions options;
        options.userDataFolder = world->dir / "engine";
        options.webProcessMemoryLimitMb = kTestLimitMb;
        // The Result is ignored: a failed creation leaves environment null, which the fixture
        // reports as "the engine did not start".
        world->backend->CreateEnvironment(options, [](engine::Result, std::unique_ptr<engine::Environment> e) {
            world->environment = std::move(e);
        });
        e2e::RunGlibUntil([] { return world->environment != nullptr; }, 20s);
    }
    // Releases in reverse order of creation, so the environment goes before its backend, the
    // window before its desktop, and the X server last.
    void TearDown() override {
        world->environment.reset();
        world->backend.reset();
        world->window.reset();
        world->desktop.reset();
        world->x.reset();
        delete world;
        world = nullptr;
    }
};
// Registering at static initialisation makes gtest run SetUp before the first test; gtest takes
// ownership of the environment object.
const auto* const kEngine = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

class ProcessFailureE2eTest : public ::testing::Test {
protected:
    // The handlers run on the server's threads while the test reads the load counters on the main
    // thread, hence the atomics.
    void SetUp() override {
        ASSERT_TRUE(world && world->environment) << "the engine did not start";
        site_.Get("/hungry.html", [this](const httplib::Request&, httplib::Response& res) {
            ++hungryLoads_;
            // Every load asks the site, so that each one is counted.
            res.set_header("Cache-Control", "no-store");
            res.set_content(kHungryPage, "text/html");
        });
        site_.Get("/hung.html", [this](const httplib::Request&, httplib::Response& res) {
            ++hungLoads_;
            res.set_header("Cache-Control", "no-store");
            // The endless loop starts 300 ms after load, so the title "hung" can be seen first and
            // the page only then stops answering.
            res.set_content("<!doctype html><title>hung</title><body style='height:100vh'><script>"
                            "setTimeout(function () { for (;;) {} }, 300);</script>",
                            "text/html");
        });
        site_.Get("/calm.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!doctype html><title>calm</title><p>calm", "text/html");
        });
        // bind_to_any_port yields a free loopback port, or a non-positive value on failure, which
        // the next assertion catches.
        port_ = site_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // The server listens on its own thread because the main thread must keep running the GLib
        // loop.
        siteThread_ = std::thread([this] { site_.listen_after_bind(); });
        host_.desktop = world->desktop.get();
        host_.window = world->window.get();
        host_.environment = world->environment.get();
    }
    void TearDown() override {
        // Tabs are destroyed first and the loop is pumped for 300 ms so their teardown work runs
        // while the site still answers; only then is the server stopped and joined.
        tabs_.clear();
        e2e::RunGlibUntil([] { return false; }, 300ms);
        site_.stop();
        if (siteThread_.joinable()) siteThread_.join();
    }
    // browser.log in the data directory holds the message the first test looks for, and it is
    // attached to failure messages.
    static std::string Log() { return testing_support::ReadText(app::DataDir() + "/browser.log"); }

    // Tab ids count from 1 in opening order. The returned reference stays valid as the vector
    // grows, because the tab lives in its own unique_ptr.
    tabs::Tab& Open(const std::string& path) {
        tabs_.push_back(std::make_unique<tabs::Tab>(host_, static_cast<int32_t>(tabs_.size() + 1)));
        tabs_.back()->Create("http://127.0.0.1:" + std::to_string(port_) + path);
        EXPECT_TRUE(e2e::RunGlibUntil([&] { return tabs_.back()->HasView(); }, 20s));
        return *tabs_.back();
    }
    static std::string Source(tabs::Tab& tab) { return tab.View() ? tab.View()->Source() : ""; }
    // True only when all four hold: the view shows an internal URL, its path is /page.html, its
    // query has type=crashed, and its title equals kStoppedTitle.
    static bool ShowsStoppedPage(tabs::Tab& tab) {
        const policy::ParsedUrl url = policy::ParseUrl(Source(tab));
        return policy::IsInternalUrl(Source(tab)) && url.path == "/page.html" &&
               policy::GetQueryParam(url.query, "type") == "crashed" && tab.View()->DocumentTitle() == kStoppedTitle;
    }

    httplib::Server site_;
    int port_ = 0;
    std::thread siteThread_;
    std::atomic<int> hungryLoads_{0};
    std::atomic<int> hungLoads_{0};
    e2e::EngineTabHost host_;
    std::vector<std::unique_ptr<tabs::Tab>> tabs_;
};

// The calm tab is fully loaded before the hungry one opens, so its survival is measured against a
// finished page. The hungry page gets up to 90 s and must have been loaded exactly three times,
// matching the log line "3 failures in 30 s" with its URL.
TEST_F(ProcessFailureE2eTest, APageThatAllocatesWithoutEndEndsOnTheStoppedPageAndTheOtherTabLivesOn) {
    tabs::Tab& calm = Open("/calm.html");
    ASSERT_TRUE(e2e::RunGlibUntil([&] { return calm.View()->DocumentTitle() == "calm"; }, 20s));
    tabs::Tab& hungry = Open("/hungry.html");
    const bool stopped = e2e::RunGlibUntil([&] { return ShowsStoppedPage(hungry); }, 90s);
    const std::string log = Log();
    ASSERT_TRUE(stopped) << "loads " << hungryLoads_ << ", now at " << Source(hungry) << "\n" << log;
    EXPECT_EQ(hungryLoads_, 3);
    EXPECT_NE(log.find("Page stopped working after 3 failures in 30 s: http://127.0.0.1:" + std::to_string(port_) +
                       "/hungry.html"),
              std::string::npos)
        << log;
    // One more second of the loop lets any late effect of the failures reach the calm tab before
    // it is checked.
    e2e::RunGlibUntil([] { return false; }, 1s);
    EXPECT_EQ(calm.View()->DocumentTitle(), "calm");
    EXPECT_EQ(Source(calm), "http://127.0.0.1:" + std::to_string(port_) + "/calm.html");
}

// Each round clicks at (500, 400) in the 1000x700 maximized window and presses a key, waits up to
// 5 s for xdotool to exit and 500 ms for the engine, then checks for the stopped page, all within
// 90 s.
TEST_F(ProcessFailureE2eTest, APageThatHangsWhileTheCustomerClicksIsLoadedAgainAndThenGivenUp) {
    tabs::Tab& hung = Open("/hung.html");
    ASSERT_TRUE(e2e::RunGlibUntil([&] { return hung.View()->DocumentTitle() == "hung"; }, 20s));
    // WebKit finds a process unresponsive only when it waits for an answer, as to input.
    const bool stopped = e2e::RunGlibUntil([&] {
        e2e::Process click({"xdotool", "mousemove", "500", "400", "click", "1", "key", "a"},
                           {{"DISPLAY", world->x->display()}, {"PATH", "/usr/bin:/bin"}},
                           world->dir / "xdotool.log");
        click.WaitExit(5s);
        e2e::RunGlibUntil([] { return false; }, 500ms);
        return ShowsStoppedPage(hung);
    }, 90s);
    const std::string log = Log();
    ASSERT_TRUE(stopped) << "loads " << hungLoads_ << ", now at " << Source(hung) << "\n" << log;
    // Three loads here too: the page is loaded again after each hang until it is given up.
    EXPECT_EQ(hungLoads_, 3);
}

}  // namespace
