#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "os/desktop.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// Serves the embedded pages as the browser does, except that each page gets the boot
// object the caller chose, inserted by the same code the browser uses.
class PageServer : public engine::ViewDelegate {
public:
    void WebResourceRequested(engine::WebResourceRequest& request) override;
    void NavigationStarting(engine::NavigationStartingArgs& args) override { starting.push_back(args.uri); }
    void NavigationCompleted(bool) override { ++completed; }

    nlohmann::json boot = nlohmann::json::object();
    std::vector<std::string> requests, starting;
    int completed = 0;
};

// The real engine in this process on a private X server (1280×800), with one view that
// fills the window and loads the internal pages from PageServer. Single-threaded: every
// call runs the UI loop until it has its answer; none may be made from inside another.
class PageHarness {
public:
    PageHarness();
    ~PageHarness();
    PageHarness(const PageHarness&) = delete;
    PageHarness& operator=(const PageHarness&) = delete;

    bool ok() const { return view_ != nullptr; }
    engine::View& view() { return *view_; }
    PageServer& server() { return server_; }

    bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The value of a script expression, passed through JSON; null when it failed.
    nlohmann::json Eval(const std::string& expression);
    // Asks again every 50 ms until the expression has the value.
    bool EvalUntil(const std::string& expression, const nlohmann::json& expected,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Navigates to an internal page with this boot object and waits until it has loaded
    // and painted a frame.
    bool Load(const std::string& pathAndQuery, nlohmann::json boot);

private:
    std::unique_ptr<XServer> x_;
    testing_support::TempDir dir_;
    std::unique_ptr<os::Desktop> desktop_;
    os::WindowDelegate windowDelegate_;
    std::unique_ptr<os::Window> window_;
    std::unique_ptr<engine::Backend> backend_;
    std::unique_ptr<engine::Environment> environment_;
    PageServer server_;
    std::unique_ptr<engine::View> view_;
};

}  // namespace e2e
