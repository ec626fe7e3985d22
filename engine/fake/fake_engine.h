#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fake/fake_download.h"

namespace engine::fake {

// What the engine delivers later: completions and loads wait here until the test runs
// them, as the real engine runs them from its loop after the call has returned.
class FakeQueue {
public:
    void Post(std::function<void()> task) { tasks_.push_back(std::move(task)); }
    // Runs queued work, including work it queues, until none is left. Returns how much ran.
    int RunPending();
    size_t Size() const { return tasks_.size(); }

private:
    std::deque<std::function<void()>> tasks_;
};

class FakeView;

class FakeNewWindowDeferral : public NewWindowDeferral {
public:
    FakeNewWindowDeferral(std::string uri, bool userInitiated) : uri_(std::move(uri)), userInitiated_(userInitiated) {}
    const std::string& Uri() const override { return uri_; }
    bool IsUserInitiated() const override { return userInitiated_; }
    // Like the engine: the target loads into the view handed over; a second call does nothing.
    void Complete(View* view) override;

    bool completed = false;
    FakeView* newWindow = nullptr;  // the view handed over, null when refused

private:
    std::string uri_;
    bool userInitiated_;
};

// The profile reached from one view. Clearing is recorded; its completion waits for
// CompleteClear and is dropped with the view.
class FakeProfile : public Profile {
public:
    struct Clear {
        bool all = false;
        BrowsingDataKinds kinds = 0;
    };
    Result ClearBrowsingData(BrowsingDataKinds kinds, std::function<void(Result)> done) override;
    Result ClearBrowsingDataAll(std::function<void(Result)> done) override;
    // Completes the oldest clearing in flight; false when none waits.
    bool CompleteClear(Result result = kOk);

    std::vector<Clear> clears;
    Result failCall = kOk;  // a failing return: the call fails at once

private:
    Result Start(Clear clear, std::function<void(Result)> done);
    std::deque<std::function<void(Result)>> pending_;
};

class FakeView : public View {
public:
    FakeView(const ViewOptions& options, ViewDelegate* delegate,
             std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>());
    ~FakeView() override;

    void ApplySettings(const ViewSettings& s) override { settings = s; }
    Result SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) override;
    void SetRequestRules(const nlohmann::json& settings) override { requestRules = settings; }
    void SetBounds(const os::Rect& r) override { bounds = r; }
    void SetVisible(bool v) override { visible = v; }
    void BringToFront() override { ++broughtToFront; }
    void Focus() override { ++focused; }
    void Close() override { closed = fate->closed = true; }

    // Recorded at once; the load and its events follow when the queue runs.
    Result Navigate(const std::string& uri) override;
    Result NavigateWithHeaders(const std::string& uri, const Headers& headers) override;
    void GoBack() override;
    void GoForward() override;
    void Reload() override;
    void Stop() override { ++stops; }

    std::string Source() const override { return source; }
    std::string DocumentTitle() const override { return title; }
    bool CanGoBack() const override { return historyIndex > 0; }
    bool CanGoForward() const override { return historyIndex + 1 < static_cast<int>(history.size()); }
    bool ContainsFullScreenElement() const override { return fullScreen; }
    std::optional<bool> IsDocumentPlayingAudio() const override { return playingAudio; }
    std::string FaviconUri() const override { return favicon; }

    // The completion waits for the queue; a reply set in scriptReplies is used first.
    void ExecuteScript(const std::string& script, std::function<void(Result, std::string)> done) override;
    void AddScriptToExecuteOnDocumentCreated(const std::string& script,
                                             std::function<void(Result, std::string)> done) override;
    void RemoveScriptToExecuteOnDocumentCreated(const std::string& id) override { documentScripts.erase(id); }

    Result AddWebResourceRequestedFilter(const RequestFilter& filter) override;
    Result RemoveWebResourceRequestedFilter(const RequestFilter& filter) override;
    void PostWebMessageAsJson(const std::string& json) override;
    Profile* GetProfile() override { return profileAbsent ? nullptr : &profile; }

    // Test side: raise the engine's events the way the real backend does.
    bool RaiseNavigationStarting(const std::string& uri);  // true when the delegate cancelled
    NavigationStartingArgs RaiseNavigationStarting(NavigationStartingArgs args);
    NavigationStartingArgs RaiseFrameNavigationStarting(NavigationStartingArgs args);
    // Sets the source first, as the engine does.
    void RaiseSourceChanged(const std::string& uri, bool isNewDocument);
    void RaiseNavigationCompleted(bool success, int32_t webErrorStatus = 0);
    void RaiseTitleChanged(const std::string& newTitle);
    void RaiseFullScreenChanged(bool contains);
    struct NewWindowOutcome {
        bool handled = false;
        std::shared_ptr<FakeNewWindowDeferral> deferral;  // null when the delegate took none
    };
    NewWindowOutcome RaiseNewWindowRequested(const std::string& uri, bool userInitiated);
    void RaiseWindowCloseRequested() { delegate->WindowCloseRequested(); }
    PermissionState RaisePermissionRequested(const std::string& uri, PermissionKind kind);
    void RaiseProcessFailed(ProcessFailedKind kind) { delegate->ProcessFailed(kind); }
    // Like the engine: views made without web messages never deliver one.
    void RaiseWebMessage(const std::string& json);
    DownloadStartingArgs RaiseDownloadStarting(std::shared_ptr<FakeDownloadOperation> operation,
                                               const std::string& suggestedPath);
    void RaisePlayingAudioChanged(bool playing);
    void RaiseFaviconChanged(const std::string& uri);
    LaunchingExternalUriSchemeArgs RaiseLaunchingExternalUriScheme(const std::string& uri, bool userInitiated);
    // True when the delegate handled the key.
    bool RaiseAcceleratorKey(VirtualKey key, KeyModifiers modifiers = {}, KeyEventKind kind = KeyEventKind::KeyDown);

    // The engine loads a page on its own (a popup's target): no Navigate is recorded.
    void LoadFromEngine(const std::string& uri);

    struct Response {
        bool answered = false;
        int status = 0;
        std::string reason;
        Headers headers;
        std::string body;
        Headers setRequestHeaders;  // headers the delegate set on the request
    };
    // Answers as the engine would: requests outside the filters never reach the delegate;
    // internal requests left unanswered get a 404, others go on (answered false).
    Response RequestResource(const std::string& uri, ResourceContext context = ResourceContext::All);

    ViewOptions options;
    ViewDelegate* delegate;
    std::shared_ptr<FakeQueue> queue;
    ViewSettings settings;
    std::vector<std::string> navigations;  // every Navigate and NavigateWithHeaders, in order
    std::vector<std::pair<std::string, Headers>> headerNavigations;
    int backs = 0, forwards = 0, reloads = 0, stops = 0;
    std::vector<std::string> history;  // back/forward list of committed loads
    int historyIndex = -1;
    nlohmann::json requestRules;  // the last settings given, null before
    std::string source;
    std::string title;
    bool fullScreen = false;
    std::optional<bool> playingAudio = false;
    std::string favicon;
    std::vector<std::string> scripts;
    std::deque<std::pair<Result, std::string>> scriptReplies;
    std::map<std::string, std::string> documentScripts;  // id → script
    std::vector<RequestFilter> filters;
    std::vector<std::string> posted;
    std::optional<os::Rect> bounds;
    bool visible = true;
    int focused = 0;
    int broughtToFront = 0;
    std::vector<uint8_t> background;
    bool closed = false;
    // What a test may still read after the view's owner destroyed it.
    struct Fate {
        bool closed = false;
        bool destroyed = false;
        size_t navigations = 0;
        int reloads = 0;
    };
    std::shared_ptr<Fate> fate = std::make_shared<Fate>();
    // Held apart from the view, so a test can still read what was cleared after the
    // view's owner destroyed it (the environment keeps it).
    std::shared_ptr<FakeProfile> heldProfile = std::make_shared<FakeProfile>();
    FakeProfile& profile = *heldProfile;
    bool profileAbsent = false;
    // Failures a test can ask for.
    Result navigateResult = kOk;
    Result navigateWithHeadersResult = kOk;
    Result filterResult = kOk;
    Result backgroundResult = kOk;

private:
    enum class LoadKind { New, BackForward, Reload };
    void QueueLoad(const std::string& uri, LoadKind kind, Headers headers);
    void Load(const std::string& uri, LoadKind kind, const Headers& headers);

    int nextScriptId_ = 1;
    // Work queued for this view checks it before it runs: nothing runs after destruction.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class FakeEnvironment : public Environment {
public:
    explicit FakeEnvironment(EnvironmentOptions options,
                             std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>())
        : options_(std::move(options)), queue_(std::move(queue)) {}

    const EnvironmentOptions& Options() const override { return options_; }
    void CreateView(os::NativeParent parent, const ViewOptions& options, ViewDelegate* delegate,
                    std::function<void(Result, std::unique_ptr<View>)> done) override;

    void SetLockdown(bool locked) override { lockdowns.push_back(locked); }
    void RenewNetworkSession() override { ++renewals; }

    // Completes the oldest pending view creation; false when none waits.
    bool CompleteView(Result result = kOk);

    std::vector<FakeView*> views;  // every view made, owned by whoever received it
    std::vector<std::shared_ptr<const FakeView::Fate>> fates;  // one per view, outliving it
    std::vector<std::shared_ptr<FakeProfile>> profiles;  // one per view, outliving it
    std::vector<os::NativeParent> parents;
    std::vector<bool> lockdowns;  // every SetLockdown, in order
    int renewals = 0;

private:
    struct Pending {
        ViewOptions options;
        ViewDelegate* delegate;
        std::function<void(Result, std::unique_ptr<View>)> done;
    };
    EnvironmentOptions options_;
    std::shared_ptr<FakeQueue> queue_;
    std::deque<Pending> pending_;
};

class FakeBackend : public Backend {
public:
    Result CreateEnvironment(const EnvironmentOptions& options,
                             std::function<void(Result, std::unique_ptr<Environment>)> done) override;

    // Completes the environment creation asked for; with a failure no environment is given.
    bool CompleteEnvironment(Result result = kOk);
    // Runs the loads and completions every view of this backend has queued.
    int RunPending() { return queue->RunPending(); }

    Result failCall = kOk;  // a failing return: the engine is missing
    std::vector<EnvironmentOptions> requested;
    FakeEnvironment* lastEnvironment = nullptr;
    std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>();

private:
    std::deque<std::function<void(Result, std::unique_ptr<Environment>)>> pending_;
};

}  // namespace engine::fake
