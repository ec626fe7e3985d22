/*
 * Runs the WebKit backend inside this test process against a private X server, checking host-page
 * messaging, request interception, navigation cancelling and the engine lock. One X server and one
 * desktop serve the whole suite. Each test gets a fresh window, backend and environment in a
 * temporary folder, plus views made through MakeView, whose Recorder logs every request, message
 * and navigation. Every asynchronous step is awaited with RunUntil, which pumps the desktop's UI
 * loop until a condition holds or a time limit passes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "app/engine_lock.h"
#include "engine/engine.h"
#include "engine/webkit/webkit_backend.h"
#include "os/gtk/gtk_desktop.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A page that says hello when it loads and echoes every host message back.
const char* const kEchoPage = R"HTML(<!doctype html><title>echo</title><script>
window.chrome.webview.addEventListener('message', (e) => window.chrome.webview.postMessage({echo: e.data}));
window.chrome.webview.postMessage({cmd: 'hello', href: location.href});
</script>)HTML";

// Records each intercepted request, page message, navigation start and completion, so tests can
// poll them from RunUntil conditions.
class Recorder : public engine::ViewDelegate {
public:
    void WebResourceRequested(engine::WebResourceRequest& request) override {
        requests.push_back(request.Uri());
        // Only echo.html gets an answer; any other intercepted request is left unanswered.
        if (request.Uri().find("/echo.html") != std::string::npos)
            request.Respond(200, "OK", {{"Content-Type", "text/html"}}, kEchoPage);
    }
    void WebMessageReceived(const std::string& source, const std::string& json) override {
        sources.push_back(source);
        // Parsing with exceptions off stores a discarded value for text that isn't JSON, instead
        // of throwing.
        messages.push_back(nlohmann::json::parse(json, nullptr, false));
    }
    void NavigationStarting(engine::NavigationStartingArgs& args) override {
        starting.push_back(args.uri);
        // Cancels any navigation whose address contains cancel-me and lets all others go ahead.
        args.cancel = args.uri.find("cancel-me") != std::string::npos;
    }
    void NavigationCompleted(const engine::NavigationCompletedArgs& args) override { completed.push_back(args.isSuccess); }

    std::vector<std::string> requests, sources, starting;
    std::vector<nlohmann::json> messages;
    std::vector<bool> completed;
};

// The real engine in this process, on a private X server: the seam as the browser uses it.
class WebkitBackendTest : public ::testing::Test {
protected:
    // The environment variables are set before the desktop is created, so GTK and WebKit read them
    // when they start.
    static void SetUpTestSuite() {
        x_ = new e2e::XServer;
        ::setenv("DISPLAY", x_->display().c_str(), 1);
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        ::setenv("GSK_RENDERER", "cairo", 1);
        ::setenv("GTK_A11Y", "none", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        desktop_ = os::gtk::CreateDesktop().release();
    }
    static void TearDownTestSuite() {
        // The desktop is deleted before the X server it is connected to.
        delete desktop_;
        delete x_;
    }

    void SetUp() override {
        ASSERT_NE(desktop_, nullptr);
        window_ = desktop_->CreateTopLevel("backend test", &windowDelegate_);
        window_->ShowMaximized(os::Rect{0, 0, 800, 600});
        backend_ = engine::webkit::CreateBackend();
        engine::EnvironmentOptions options;
        options.userDataFolder = dir_ / "engine";
        options.language = "ar-EG";
        // CreateEnvironment returns its result at once but hands over the environment later
        // through its callback, so SetUp waits for the callback.
        ASSERT_EQ(backend_->CreateEnvironment(options,
                                              [this](engine::Result, std::unique_ptr<engine::Environment> e) {
                                                  environment_ = std::move(e);
                                              }),
                  engine::kOk);
        ASSERT_TRUE(RunUntil([&] { return environment_ != nullptr; }));
    }

    void TearDown() override {
        // Views are released before the environment, and the environment before the window that
        // hosts them.
        views_.clear();
        environment_.reset();
        window_.reset();
    }

    bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
        os::UiLoop& loop = desktop_->Loop();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Checking first skips running the loop at all when the condition already holds.
        bool met = condition();
        if (met) return true;
        // Timer 1 fires every 20 ms. The loop quits once the condition holds or the deadline
        // passes, so the limit bounds the wait even when the condition never becomes true.
        loop.StartTimer(1, 20, true, [&] {
            met = condition();
            if (met || std::chrono::steady_clock::now() >= deadline) loop.Quit();
        });
        loop.Run();
        // The timer is killed after Run returns, so it stops firing once this wait is over.
        loop.KillTimer(1);
        return met;
    }

    engine::View* MakeView(engine::ViewOptions options, Recorder* recorder) {
        engine::View* made = nullptr;
        // The callback gives the new view to views_ to own, so the returned raw pointer stays
        // valid until TearDown clears it.
        environment_->CreateView(window_->Parent(), options, recorder,
                                 [&](engine::Result code, std::unique_ptr<engine::View> view) {
                                     EXPECT_EQ(code, engine::kOk);
                                     made = view.get();
                                     views_.push_back(std::move(view));
                                 });
        EXPECT_TRUE(RunUntil([&] { return made != nullptr; }));
        made->SetBounds(os::Rect{0, 0, 800, 600});
        // Only requests matching this filter reach WebResourceRequested.
        EXPECT_EQ(made->AddWebResourceRequestedFilter({"https://vandrel.invalid/*", engine::ResourceContext::All}),
                  engine::kOk);
        return made;
    }

    static e2e::XServer* x_;
    static os::Desktop* desktop_;
    testing_support::TempDir dir_;
    os::WindowDelegate windowDelegate_;
    std::unique_ptr<os::Window> window_;
    std::unique_ptr<engine::Backend> backend_;
    std::unique_ptr<engine::Environment> environment_;
    std::vector<std::unique_ptr<engine::View>> views_;
};

e2e::XServer* WebkitBackendTest::x_ = nullptr;
os::Desktop* WebkitBackendTest::desktop_ = nullptr;

TEST_F(WebkitBackendTest, PageAndHostExchangeJsonMessagesUnderTheInternalOrigin) {
    Recorder recorder;
    engine::ViewOptions options;
    options.webMessages = true;
    engine::View* view = MakeView(options, &recorder);
    view->Navigate("https://vandrel.invalid/echo.html?x=1");
    ASSERT_TRUE(RunUntil([&] { return !recorder.messages.empty(); }));
    EXPECT_EQ(recorder.messages[0]["cmd"], "hello");
    // The page sees its address under the internal scheme, while the delegate's source and
    // Source() report the https address it was asked for.
    EXPECT_EQ(recorder.messages[0]["href"], "vandrel://vandrel.invalid/echo.html?x=1");
    EXPECT_EQ(recorder.sources[0], "https://vandrel.invalid/echo.html?x=1");
    EXPECT_EQ(view->Source(), "https://vandrel.invalid/echo.html?x=1");
    EXPECT_EQ(recorder.requests[0], "https://vandrel.invalid/echo.html?x=1");

    // The text holds a closing script tag, U+2028, both quote kinds, a backslash and Arabic text,
    // and all of it must survive the round trip unchanged.
    const nlohmann::json sent = {{"n", 42}, {"text", "</script>\u2028\"'\\ مرحبا"}, {"list", {1, 2}}};
    view->PostWebMessageAsJson(sent.dump());
    ASSERT_TRUE(RunUntil([&] { return recorder.messages.size() >= 2; }));
    EXPECT_EQ(recorder.messages[1]["echo"], sent);
}

TEST_F(WebkitBackendTest, SiteViewsCannotPostToTheHost) {
    Recorder recorder;
    engine::View* view = MakeView(engine::ViewOptions{}, &recorder);
    view->Navigate("https://vandrel.invalid/echo.html");
    ASSERT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    std::string answer;
    // The script yields JSON true only when window.chrome is absent. A present chrome object would
    // yield a quoted type name instead.
    view->ExecuteScript("typeof window.chrome === 'undefined' || typeof window.chrome.webview",
                        [&](engine::Result, std::string json) { answer = json; });
    ASSERT_TRUE(RunUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "true");
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WebkitBackendTest, UnansweredInternalRequestIs404AndCancelledNavigationLeavesThePage) {
    Recorder recorder;
    engine::ViewOptions options;
    options.webMessages = true;
    engine::View* view = MakeView(options, &recorder);
    view->Navigate("https://vandrel.invalid/echo.html");
    ASSERT_TRUE(RunUntil([&] { return !recorder.messages.empty(); }));

    // The Recorder does not answer missing.png, so the backend must reply to the fetch with 404.
    view->ExecuteScript("window.__status = 0; fetch('/missing.png').then(r => { window.__status = r.status; }); 1",
                        [](engine::Result, std::string) {});
    std::string status;
    ASSERT_TRUE(RunUntil([&] {
        // The result arrives asynchronously, so each poll runs the script again to read the status
        // that the earlier fetch set.
        view->ExecuteScript("window.__status", [&](engine::Result, std::string json) { status = json; });
        return status == "404";
    }));

    view->Navigate("https://vandrel.invalid/echo.html?cancel-me");
    ASSERT_TRUE(RunUntil([&] { return recorder.starting.size() >= 2; }));
    EXPECT_EQ(recorder.starting.back(), "https://vandrel.invalid/echo.html?cancel-me");
    // The condition never holds, so this only runs the loop for 500 ms, giving a navigation that
    // was wrongly allowed time to commit.
    RunUntil([] { return false; }, 500ms);
    EXPECT_EQ(view->Source().find("cancel-me"), std::string::npos);
}

TEST_F(WebkitBackendTest, EnvironmentHoldsTheEngineLockWhileItLives) {
    // The lock file lies in the environment's user data folder. It must be held while environment_
    // lives and free once environment_ is reset.
    const std::string lock = engine::LockFilePath(dir_ / "engine");
    EXPECT_EQ(app::ProbeEngineLock(lock), app::EngineLockState::Locked);
    environment_.reset();
    EXPECT_EQ(app::ProbeEngineLock(lock), app::EngineLockState::Free);
}

}  // namespace
