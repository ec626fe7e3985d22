/*
 * Runs the real engine on a private X server and serves its internal pages from memory, so tests
 * can load those pages and read them back through script. PageHarness builds the desktop, window,
 * backend, environment and view in that order, waiting on the UI loop for each asynchronous step.
 * RunUntil is the only place that loop runs, and Eval, EvalUntil and Load are all built on it.
 */
#include "tests/e2e/page_harness.h"

#include <stdlib.h>

#include "engine/webkit/webkit_backend.h"
#include "os/gtk/gtk_desktop.h"
#include "pages/boot_data.h"
#include "pages/resources.h"
#include "policy/internal_origin.h"
#include "policy/url.h"

namespace e2e {

using nlohmann::json;
using namespace std::chrono_literals;

// The URI is recorded before matching, so requests also lists paths that have no table row; such a
// path gets no Respond call here.
void PageServer::WebResourceRequested(engine::WebResourceRequest& request) {
    requests.push_back(request.Uri());
    const policy::ParsedUrl url = policy::ParseUrl(request.Uri());
    for (const pages::InternalPath& row : pages::InternalPathTable()) {
        if (url.path != row.path) continue;
        std::string body = pages::LoadResource(row.resource);
        // Only resources that contain the marker get the boot statement; every other resource is
        // sent as loaded.
        if (body.find(pages::kBootMarker) != std::string::npos) body = pages::InsertBootStatement(body, boot);
        request.Respond(200, "OK", {{"Content-Type", row.contentType}}, std::move(body));
        return;
    }
}

// The variables are set before the desktop is created so that GTK and WebKit start on the private
// display. Each early return leaves view_ null, which ok() reports.
PageHarness::PageHarness() : x_(std::make_unique<XServer>()) {
    ::setenv("DISPLAY", x_->display().c_str(), 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("GSK_RENDERER", "cairo", 1);
    ::setenv("GTK_A11Y", "none", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    desktop_ = os::gtk::CreateDesktop();
    if (!desktop_) return;
    window_ = desktop_->CreateTopLevel("pages", &windowDelegate_);
    window_->ShowMaximized(os::Rect{0, 0, 1280, 800});
    backend_ = engine::webkit::CreateBackend();
    engine::EnvironmentOptions options;
    options.userDataFolder = dir_ / "engine";
    options.language = "ar-EG";
    backend_->CreateEnvironment(options, [this](engine::Result, std::unique_ptr<engine::Environment> e) {
        environment_ = std::move(e);
    });
    RunUntil([this] { return environment_ != nullptr; });
    if (!environment_) return;
    environment_->CreateView(window_->Parent(), engine::ViewOptions{}, &server_,
                             [this](engine::Result, std::unique_ptr<engine::View> v) { view_ = std::move(v); });
    RunUntil([this] { return view_ != nullptr; });
    if (!view_) return;
    view_->SetBounds(os::Rect{0, 0, 1280, 800});
    view_->AddWebResourceRequestedFilter(std::string(policy::kInternalOrigin) + "/");
}

// Engine objects go from the view outwards, and the window before its desktop, so each goes while
// what made it still exists.
PageHarness::~PageHarness() {
    view_.reset();
    environment_.reset();
    backend_.reset();
    window_.reset();
    desktop_.reset();
}

// A condition that already holds returns without running the loop. Otherwise a repeating timer
// re-checks it and quits the loop once it holds or the deadline passes. The timer is killed before
// the locals it captures by reference go out of scope.
bool PageHarness::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    if (!desktop_) return false;
    os::UiLoop& loop = desktop_->Loop();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool met = condition();
    if (met) return true;
    loop.StartTimer(1, 5, true, [&] {
        met = condition();
        if (met || std::chrono::steady_clock::now() >= deadline) loop.Quit();
    });
    loop.Run();
    loop.KillTimer(1);
    return met;
}

// The script's value goes through JSON.stringify, and the engine's answer is parsed twice. For
// example, 1+1 yields the string "2", whose contents then parse to 2. Anything else, such as
// undefined, gives null.
json PageHarness::Eval(const std::string& expression) {
    bool done = false;
    std::string answer;
    view_->ExecuteScript("JSON.stringify((function(){return " + expression + ";})())",
                         [&](engine::Result, std::string result) {
                             answer = std::move(result);
                             done = true;
                         });
    RunUntil([&] { return done; });
    json outer = json::parse(answer, nullptr, false);
    if (!outer.is_string()) return json();
    return json::parse(outer.get<std::string>(), nullptr, false);
}

bool PageHarness::EvalUntil(const std::string& expression, const json& expected, std::chrono::milliseconds limit) {
    // The engine's loop cannot run inside itself, so the question is asked between waits.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Eval(expression) != expected) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        RunUntil([] { return false; }, 50ms);
    }
    return true;
}

// A new document gets a new time origin, so the ready check can tell it from the old page even
// when both have the same URL.
bool PageHarness::Load(const std::string& pathAndQuery, json boot) {
    server_.boot = std::move(boot);
    server_.requests.clear();
    const json before = Eval("performance.timeOrigin");
    view_->Navigate(policy::InternalUrl(pathAndQuery));
    // Loaded when this document (not the one before it, whose late events may still
    // arrive) is complete and has painted two frames.
    const std::string ready =
        "(function(){if (performance.timeOrigin === " + before.dump() +
        " || location.pathname + location.search !== " + json("/" + pathAndQuery).dump() +
        " || document.readyState !== 'complete') return false;"
        "if (window.__framed === undefined) { window.__framed = false;"
        " requestAnimationFrame(function(){ requestAnimationFrame(function(){ window.__framed = true; }); }); }"
        "return window.__framed === true;})()";
    // The first poll that finds the document complete asks for two nested animation frames. Later
    // polls return false until the second frame sets __framed.
    return EvalUntil(ready, true);
}

}  // namespace e2e
