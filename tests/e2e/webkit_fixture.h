#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "os/desktop.h"
#include "tests/e2e/x_server.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// A delegate that records every event and lets a test answer the ones that take answers.
class Recorder : public engine::ViewDelegate {
public:
    void NavigationStarting(engine::NavigationStartingArgs& args) override;
    void FrameNavigationStarting(engine::NavigationStartingArgs& args) override { frameStarting.push_back(args); }
    void SourceChanged(const engine::SourceChangedArgs& args) override { sourceChanges.push_back(args.isNewDocument); }
    void NavigationCompleted(const engine::NavigationCompletedArgs& args) override { completed.push_back(args); }
    void HistoryChanged() override { ++historyChanges; }
    void DocumentTitleChanged() override { ++titleChanges; }
    void ContainsFullScreenElementChanged() override { ++fullScreenChanges; }
    void NewWindowRequested(engine::NewWindowRequestedArgs& args) override;
    void WindowCloseRequested() override { ++closeRequests; }
    void PermissionRequested(engine::PermissionRequestedArgs& args) override;
    void WebResourceRequested(engine::WebResourceRequest& request) override;
    void ProcessFailed(engine::ProcessFailedKind kind) override { processFailures.push_back(kind); }
    void WebMessageReceived(const std::string& source, const std::string& json) override;
    void DownloadStarting(engine::DownloadStartingArgs& args) override;
    void IsDocumentPlayingAudioChanged() override { ++audioChanges; }
    void FaviconChanged() override { ++faviconChanges; }
    void LaunchingExternalUriScheme(engine::LaunchingExternalUriSchemeArgs& args) override { launches.push_back(args); }
    void AcceleratorKeyPressed(engine::AcceleratorKeyPressedArgs& args) override;
    // Every event this delegate has seen, counted.
    size_t EventCount() const;

    // Answers a test may set.
    std::function<void(engine::NavigationStartingArgs&)> onNavigationStarting;
    std::function<void(engine::NewWindowRequestedArgs&)> onNewWindow;
    std::function<void(engine::DownloadStartingArgs&)> onDownload;
    std::function<bool(const engine::AcceleratorKeyPressedArgs&)> handleKey;
    engine::PermissionState permissionAnswer = engine::PermissionState::Default;

    std::vector<engine::NavigationStartingArgs> starting, frameStarting;
    std::vector<bool> sourceChanges;
    std::vector<engine::NavigationCompletedArgs> completed;
    int historyChanges = 0, titleChanges = 0, fullScreenChanges = 0, closeRequests = 0, audioChanges = 0,
        faviconChanges = 0;
    struct NewWindow {
        std::string uri;
        bool userInitiated;
    };
    std::vector<NewWindow> newWindows;
    std::vector<engine::PermissionKind> permissions;
    std::vector<std::string> requests, sources, messages;
    std::vector<engine::ProcessFailedKind> processFailures;
    std::vector<engine::DownloadStartingArgs> downloads;
    std::vector<engine::LaunchingExternalUriSchemeArgs> launches;
    std::vector<engine::AcceleratorKeyPressedArgs> keys;
};

// The real engine in this process, on a private X server shared by the suite, with a
// local HTTP server for sites: the seam as the browser uses it.
class WebkitBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<engine::Environment> MakeEnvironment(const std::string& folder);
    bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15));
    void RunFor(std::chrono::milliseconds time) { RunUntil([] { return false; }, time); }
    engine::View* MakeView(engine::ViewOptions options, engine::ViewDelegate* delegate);
    void DestroyView(engine::View* view);
    // The script's result as JSON; empty when it failed or did not finish.
    std::string Eval(engine::View* view, const std::string& script);
    bool LoadAndWait(engine::View* view, Recorder& recorder, const std::string& uri);
    // Serves the body as /page, starts the server and loads the page in a new view.
    engine::View* Load(Recorder& recorder, const std::string& body);
    // Routes go on server() before this.
    void StartServer() { ASSERT_TRUE(server_.Start()); }
    httplib::Server& server() { return server_.server(); }
    std::string Url(const std::string& path) const { return server_.Url(path); }
    // Runs xdotool with the arguments on the private display; true when it succeeded.
    bool XdoTool(const std::vector<std::string>& arguments);

    static XServer* x_;
    static os::Desktop* desktop_;
    // Each test's folders outlive it until the suite ends: the engine's network process
    // keeps watching files in them after their session has gone, and crashed when they
    // were removed under it, taking the next test's loads with it.
    std::unique_ptr<testing_support::TempDir> ownDir_ = std::make_unique<testing_support::TempDir>();
    testing_support::TempDir& dir_ = *ownDir_;
    static std::vector<std::unique_ptr<testing_support::TempDir>>* spentDirs_;
    os::WindowDelegate windowDelegate_;
    std::unique_ptr<os::Window> window_;
    std::unique_ptr<engine::Backend> backend_;
    std::unique_ptr<engine::Environment> environment_;
    std::vector<std::unique_ptr<engine::View>> views_;
    testing_support::LocalHttpServer server_;
};

}  // namespace e2e
