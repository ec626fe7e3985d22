/*
 * Records engine events for end-to-end tests and drives a WebKit backend inside a GTK window on an
 * X server shared by the suite. The suite creates the X server, the desktop and a list of spent
 * temp dirs once. Each test builds a maximized window, a backend and an environment, then makes
 * views through MakeView. Asynchronous engine calls finish in callbacks that set flags, and
 * RunUntil turns the GLib context until a flag flips or a deadline passes.
 */
#include "tests/e2e/webkit_fixture.h"

#include <nlohmann/json.hpp>

#include <glib.h>
#include <stdlib.h>

#include "engine/webkit/webkit_backend.h"
#include "os/gtk/gtk_desktop.h"

namespace e2e {

using namespace std::chrono_literals;

// The hook runs before the push, so anything it changes in args is already in place when args is
// recorded.
void Recorder::NavigationStarting(engine::NavigationStartingArgs& args) {
    if (onNavigationStarting) onNavigationStarting(args);
    starting.push_back(args);
}

// Recorded before the hook runs, so the hook already finds this request in newWindows.
void Recorder::NewWindowRequested(engine::NewWindowRequestedArgs& args) {
    newWindows.push_back(NewWindow{args.uri, args.isUserInitiated});
    if (onNewWindow) onNewWindow(args);
}

void Recorder::PermissionRequested(engine::PermissionRequestedArgs& args) {
    permissions.push_back(args.kind);
    // Every request gets the same reply, whatever the test put in permissionAnswer beforehand.
    args.state = permissionAnswer;
}

void Recorder::WebResourceRequested(engine::WebResourceRequest& request) { requests.push_back(request.Uri()); }

void Recorder::WebMessageReceived(const std::string& source, const std::string& json) {
    sources.push_back(source);
    messages.push_back(json);
}

void Recorder::DownloadStarting(engine::DownloadStartingArgs& args) {
    if (onDownload) onDownload(args);
    downloads.push_back(args);
}

void Recorder::AcceleratorKeyPressed(engine::AcceleratorKeyPressedArgs& args) {
    // handled is overwritten only when a handleKey hook is set; otherwise it keeps the value the
    // engine passed in.
    if (handleKey) args.handled = handleKey(args);
    keys.push_back(args);
}

size_t Recorder::EventCount() const {
    // Some members are plain counters (historyChanges, titleChanges and others) and the rest are
    // lists, so the sum mixes counters and list sizes.
    return starting.size() + frameStarting.size() + sourceChanges.size() + completed.size() + historyChanges +
           titleChanges + fullScreenChanges + newWindows.size() + closeRequests + permissions.size() + requests.size() +
           processFailures.size() + messages.size() + downloads.size() + audioChanges + faviconChanges +
           launches.size() + keys.size();
}

XServer* WebkitBackendTest::x_ = nullptr;
os::Desktop* WebkitBackendTest::desktop_ = nullptr;
std::vector<std::unique_ptr<testing_support::TempDir>>* WebkitBackendTest::spentDirs_ = nullptr;

// These raw pointers live for the whole suite and are deleted in TearDownTestSuite; the desktop is
// released from its unique_ptr so it can be stored here.
void WebkitBackendTest::SetUpTestSuite() {
    x_ = new XServer;
    UseForEngine(*x_);
    desktop_ = os::gtk::CreateDesktop().release();
    spentDirs_ = new std::vector<std::unique_ptr<testing_support::TempDir>>;
}

void WebkitBackendTest::TearDownTestSuite() {
    // The desktop is deleted before the X server it uses.
    delete desktop_;
    delete x_;
    delete spentDirs_;
}

void WebkitBackendTest::SetUp() {
    ASSERT_NE(desktop_, nullptr);
    // The engine keeps connections open; the server must not wait for them when it stops.
    server_.server().set_keep_alive_timeout(1);
    window_ = desktop_->CreateTopLevel("backend test", &windowDelegate_);
    window_->ShowMaximized(os::Rect{0, 0, 800, 600});
    backend_ = engine::webkit::CreateBackend();
    environment_ = MakeEnvironment(dir_ / "engine");
    ASSERT_NE(environment_, nullptr);
}

void WebkitBackendTest::TearDown() {
    // Views go first, then the environment that made them, then the window that hosts them: the
    // reverse of the order SetUp builds them.
    views_.clear();
    environment_.reset();
    window_.reset();
    // The test's directory is handed to the suite list instead of being destroyed now, so it lasts
    // until TearDownTestSuite.
    spentDirs_->push_back(std::move(ownDir_));
}

std::unique_ptr<engine::Environment> WebkitBackendTest::MakeEnvironment(const std::string& folder) {
    engine::EnvironmentOptions options;
    options.userDataFolder = folder;
    options.language = "ar-EG";
    std::unique_ptr<engine::Environment> made;
    bool done = false;
    const engine::Result result =
        backend_->CreateEnvironment(options, [&](engine::Result, std::unique_ptr<engine::Environment> e) {
            made = std::move(e);
            done = true;
        });
    // If creation fails synchronously, nothing is waited for; SetUp then fails its non-null
    // assertion.
    if (result != engine::kOk) return nullptr;
    RunUntil([&] { return done; });
    return made;
}

bool WebkitBackendTest::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    // The UI loop runs once per process (a quit is final), so the test turns the GLib
    // context itself, woken every 20 ms to look at the condition.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool met = condition();
    if (met) return true;
    // The timer does nothing but wake the blocking iteration, so the condition and the deadline
    // are checked at least every 20 ms even when nothing else happens.
    const guint wake = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!(met = condition()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return met;
}

engine::View* WebkitBackendTest::MakeView(engine::ViewOptions options, engine::ViewDelegate* delegate) {
    engine::View* made = nullptr;
    environment_->CreateView(window_->Parent(), options, delegate,
                             [&](engine::Result code, std::unique_ptr<engine::View> view) {
                                 EXPECT_EQ(code, engine::kOk);
                                 made = view.get();
                                 views_.push_back(std::move(view));
                             });
    // made is set inside the callback, and views_ keeps ownership; the pointer returned stays
    // valid until DestroyView or TearDown.
    EXPECT_TRUE(RunUntil([&] { return made != nullptr; }));
    if (!made) return nullptr;
    made->SetBounds(os::Rect{0, 0, 800, 600});
    // Without rules the web process refuses every outside request; these rules block nothing.
    made->SetRequestRules(nlohmann::json::object());
    EXPECT_EQ(made->AddWebResourceRequestedFilter({"https://vandrel.invalid/*", engine::ResourceContext::All}),
              engine::kOk);
    return made;
}

void WebkitBackendTest::DestroyView(engine::View* view) {
    // Erasing the owner destroys the view; a pointer not in views_ is ignored.
    for (auto it = views_.begin(); it != views_.end(); ++it) {
        if (it->get() == view) {
            views_.erase(it);
            return;
        }
    }
}

std::string WebkitBackendTest::Eval(engine::View* view, const std::string& script) {
    std::string answer;
    bool done = false;
    view->ExecuteScript(script, [&](engine::Result code, std::string json) {
        // answer stays empty on an error or after the 5 s limit, so an empty string also stands
        // for failure.
        if (code == engine::kOk) answer = json;
        done = true;
    });
    RunUntil([&] { return done; }, 5s);
    return answer;
}

bool WebkitBackendTest::LoadAndWait(engine::View* view, Recorder& recorder, const std::string& uri) {
    // Counting completions from before Navigate means any completion that arrives afterwards ends
    // the wait.
    const size_t before = recorder.completed.size();
    view->Navigate(uri);
    return RunUntil([&] { return recorder.completed.size() > before; });
}

bool WebkitBackendTest::XdoTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The tool runs with only DISPLAY and PATH set, and its output goes to a log in the test
    // directory.
    Process tool(argv, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, dir_ / "xdotool.log");
    return tool.WaitExit(5s) == 0;
}

}  // namespace e2e
