#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "app/engine_lock.h"
#include "engine/engine.h"
#include "tests/e2e/webkit_fixture.h"

namespace {

using namespace std::chrono_literals;

// A page that says hello when it loads and echoes every host message back.
const char* const kEchoPage = R"HTML(<!doctype html><title>echo</title><script>
window.chrome.webview.addEventListener('message', (e) => window.chrome.webview.postMessage({echo: e.data}));
window.chrome.webview.postMessage({cmd: 'hello', href: location.href});
</script>)HTML";

// Serves the echo page and cancels navigations that ask for it.
class Recorder : public e2e::Recorder {
public:
    Recorder() {
        onNavigationStarting = [](engine::NavigationStartingArgs& args) {
            args.cancel = args.uri.find("cancel-me") != std::string::npos;
        };
    }
    void WebResourceRequested(engine::WebResourceRequest& request) override {
        e2e::Recorder::WebResourceRequested(request);
        if (request.Uri().find("/echo.html") != std::string::npos)
            request.Respond(200, "OK", {{"Content-Type", "text/html"}}, kEchoPage);
    }
    nlohmann::json Message(size_t i) const { return nlohmann::json::parse(messages.at(i), nullptr, false); }
};

using e2e::WebkitBackendTest;

TEST_F(WebkitBackendTest, PageAndHostExchangeJsonMessagesUnderTheInternalOrigin) {
    Recorder recorder;
    engine::ViewOptions options;
    options.webMessages = true;
    engine::View* view = MakeView(options, &recorder);
    view->Navigate("https://vandrel.invalid/echo.html?x=1");
    ASSERT_TRUE(RunUntil([&] { return !recorder.messages.empty(); }));
    EXPECT_EQ(recorder.Message(0)["cmd"], "hello");
    EXPECT_EQ(recorder.Message(0)["href"], "vandrel://vandrel.invalid/echo.html?x=1");
    EXPECT_EQ(recorder.sources[0], "https://vandrel.invalid/echo.html?x=1");
    EXPECT_EQ(view->Source(), "https://vandrel.invalid/echo.html?x=1");
    EXPECT_EQ(recorder.requests[0], "https://vandrel.invalid/echo.html?x=1");

    const nlohmann::json sent = {{"n", 42}, {"text", "</script>\u2028\"'\\ مرحبا"}, {"list", {1, 2}}};
    view->PostWebMessageAsJson(sent.dump());
    ASSERT_TRUE(RunUntil([&] { return recorder.messages.size() >= 2; }));
    EXPECT_EQ(recorder.Message(1)["echo"], sent);
}

TEST_F(WebkitBackendTest, SiteViewsCannotPostToTheHost) {
    Recorder recorder;
    engine::View* view = MakeView(engine::ViewOptions{}, &recorder);
    view->Navigate("https://vandrel.invalid/echo.html");
    ASSERT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    std::string answer;
    view->ExecuteScript("typeof window.chrome === 'undefined' || typeof window.chrome.webview",
                        [&](engine::Result, std::string json) { answer = json; });
    ASSERT_TRUE(RunUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "true");
    EXPECT_EQ(Eval(view, "typeof (window.webkit && window.webkit.messageHandlers && "
                         "window.webkit.messageHandlers.vandrel)"),
              "\"undefined\"");
    // A page that tries every way it could know of still reaches nothing.
    Eval(view, "try { window.webkit.messageHandlers.vandrel.postMessage('{\"cmd\":\"exitBrowser\"}'); } catch (e) {} "
               "try { window.chrome.webview.postMessage({cmd: 'exitBrowser'}); } catch (e) {} 1");
    RunFor(300ms);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WebkitBackendTest, UnansweredInternalRequestIs404AndCancelledNavigationLeavesThePage) {
    Recorder recorder;
    engine::ViewOptions options;
    options.webMessages = true;
    engine::View* view = MakeView(options, &recorder);
    view->Navigate("https://vandrel.invalid/echo.html");
    ASSERT_TRUE(RunUntil([&] { return !recorder.messages.empty(); }));

    view->ExecuteScript("window.__status = 0; fetch('/missing.png').then(r => { window.__status = r.status; }); 1",
                        [](engine::Result, std::string) {});
    std::string status;
    ASSERT_TRUE(RunUntil([&] {
        view->ExecuteScript("window.__status", [&](engine::Result, std::string json) { status = json; });
        return status == "404";
    }));

    view->Navigate("https://vandrel.invalid/echo.html?cancel-me");
    ASSERT_TRUE(RunUntil([&] { return recorder.starting.size() >= 2; }));
    EXPECT_EQ(recorder.starting.back().uri, "https://vandrel.invalid/echo.html?cancel-me");
    RunUntil([] { return false; }, 500ms);
    EXPECT_EQ(view->Source().find("cancel-me"), std::string::npos);
}

TEST_F(WebkitBackendTest, EnvironmentHoldsTheEngineLockWhileItLives) {
    const std::string lock = engine::LockFilePath(dir_ / "engine");
    EXPECT_EQ(app::ProbeEngineLock(lock), app::EngineLockState::Locked);
    environment_.reset();
    EXPECT_EQ(app::ProbeEngineLock(lock), app::EngineLockState::Free);
}

}  // namespace
