#include "engine/fake/fake_engine.h"

#include <algorithm>

#include "policy/internal_origin.h"

namespace engine::fake {
namespace {

class FakeRequest : public WebResourceRequest {
public:
    FakeRequest(std::string uri, ResourceContext context) : uri_(std::move(uri)), context_(context) {}
    const std::string& Uri() const override { return uri_; }
    ResourceContext Context() const override { return context_; }
    void SetRequestHeader(const std::string& name, const std::string& value) override {
        if (response.answered) return;
        for (auto& header : response.setRequestHeaders) {
            if (header.first == name) {
                header.second = value;
                return;
            }
        }
        response.setRequestHeaders.emplace_back(name, value);
    }
    void Respond(int status, const std::string& reason, const Headers& headers, std::string body) override {
        if (response.answered) return;
        Headers set = std::move(response.setRequestHeaders);
        response = FakeView::Response{true, status, reason, headers, std::move(body), std::move(set)};
    }
    FakeView::Response response;

private:
    std::string uri_;
    ResourceContext context_;
};

class FakeNewWindowArgs : public NewWindowRequestedArgs {
public:
    std::shared_ptr<NewWindowDeferral> GetDeferral() override {
        if (!deferral) deferral = std::make_shared<FakeNewWindowDeferral>(uri, isUserInitiated);
        return deferral;
    }
    std::shared_ptr<FakeNewWindowDeferral> deferral;
};

}  // namespace

int FakeQueue::RunPending() {
    int ran = 0;
    while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
        ++ran;
    }
    return ran;
}

void FakeNewWindowDeferral::Complete(View* view) {
    if (completed) return;
    completed = true;
    auto* fake = dynamic_cast<FakeView*>(view);
    // Only a view made for this request can become its window, as in the engine.
    if (!fake || fake->options.newWindow.get() != this) return;
    newWindow = fake;
    fake->LoadFromEngine(uri_);
}

Result FakeProfile::ClearBrowsingData(BrowsingDataKinds kinds, std::function<void(Result)> done) {
    return Start(Clear{false, kinds}, std::move(done));
}

Result FakeProfile::ClearBrowsingDataAll(std::function<void(Result)> done) {
    return Start(Clear{true, 0}, std::move(done));
}

Result FakeProfile::Start(Clear clear, std::function<void(Result)> done) {
    if (failCall != kOk) return failCall;
    clears.push_back(clear);
    pending_.push_back(std::move(done));
    return kOk;
}

bool FakeProfile::CompleteClear(Result result) {
    if (pending_.empty()) return false;
    auto done = std::move(pending_.front());
    pending_.pop_front();
    if (done) done(result);
    return true;
}

FakeView::FakeView(const ViewOptions& options, ViewDelegate* delegate, std::shared_ptr<FakeQueue> queue)
    : options(options), delegate(delegate), queue(std::move(queue)) {}

FakeView::~FakeView() {
    alive_.reset();
    fate->destroyed = true;
}

Result FakeView::SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) {
    if (backgroundResult != kOk) return backgroundResult;
    background = {r, g, b};
    return kOk;
}

Result FakeView::Navigate(const std::string& uri) {
    navigations.push_back(uri);
    ++fate->navigations;
    if (navigateResult != kOk) return navigateResult;
    QueueLoad(uri, LoadKind::New, {});
    return kOk;
}

Result FakeView::NavigateWithHeaders(const std::string& uri, const Headers& headers) {
    navigations.push_back(uri);
    ++fate->navigations;
    headerNavigations.emplace_back(uri, headers);
    if (navigateWithHeadersResult != kOk) return navigateWithHeadersResult;
    QueueLoad(uri, LoadKind::New, headers);
    return kOk;
}

void FakeView::GoBack() {
    ++backs;
    if (CanGoBack()) QueueLoad(history[historyIndex - 1], LoadKind::BackForward, {});
}

void FakeView::GoForward() {
    ++forwards;
    if (CanGoForward()) QueueLoad(history[historyIndex + 1], LoadKind::BackForward, {});
}

void FakeView::Reload() {
    ++reloads;
    ++fate->reloads;
    if (!source.empty()) QueueLoad(source, LoadKind::Reload, {});
}

void FakeView::LoadFromEngine(const std::string& uri) { QueueLoad(uri, LoadKind::New, {}); }

void FakeView::QueueLoad(const std::string& uri, LoadKind kind, Headers headers) {
    std::weak_ptr<int> alive = alive_;
    queue->Post([this, alive, uri, kind, headers = std::move(headers)] {
        if (alive.lock() && !closed) Load(uri, kind, headers);
    });
}

void FakeView::Load(const std::string& uri, LoadKind kind, const Headers& headers) {
    NavigationStartingArgs args;
    args.uri = uri;
    args.requestHeaders = headers;
    args.kind = kind == LoadKind::New ? NavigationKind::NewDocument
                : kind == LoadKind::Reload ? NavigationKind::Reload
                                           : NavigationKind::BackOrForward;
    std::weak_ptr<int> alive = alive_;
    delegate->NavigationStarting(args);
    if (!alive.lock() || closed) return;
    if (args.cancel) {
        delegate->NavigationCompleted(NavigationCompletedArgs{false, kWebErrorOperationCanceled});
        return;
    }
    if (kind == LoadKind::New) {
        history.resize(static_cast<size_t>(historyIndex + 1));
        history.push_back(uri);
        historyIndex = static_cast<int>(history.size()) - 1;
    } else if (kind == LoadKind::BackForward) {
        historyIndex = static_cast<int>(std::find(history.begin(), history.end(), uri) - history.begin());
    }
    source = uri;
    delegate->SourceChanged(SourceChangedArgs{true});
    if (!alive.lock() || closed) return;
    delegate->HistoryChanged();
    if (!alive.lock() || closed) return;
    delegate->NavigationCompleted(NavigationCompletedArgs{true, 0});
}

void FakeView::ExecuteScript(const std::string& script, std::function<void(Result, std::string)> done) {
    scripts.push_back(script);
    std::pair<Result, std::string> reply{kOk, "null"};
    if (!scriptReplies.empty()) {
        reply = scriptReplies.front();
        scriptReplies.pop_front();
    }
    std::weak_ptr<int> alive = alive_;
    queue->Post([alive, reply, done = std::move(done)] {
        if (alive.lock() && done) done(reply.first, reply.second);
    });
}

void FakeView::AddScriptToExecuteOnDocumentCreated(const std::string& script,
                                                   std::function<void(Result, std::string)> done) {
    std::string id = std::to_string(nextScriptId_++);
    documentScripts[id] = script;
    std::weak_ptr<int> alive = alive_;
    queue->Post([alive, id, done = std::move(done)] {
        if (alive.lock() && done) done(kOk, id);
    });
}

Result FakeView::AddWebResourceRequestedFilter(const RequestFilter& filter) {
    if (filterResult != kOk) return filterResult;
    filters.push_back(filter);
    return kOk;
}

Result FakeView::RemoveWebResourceRequestedFilter(const RequestFilter& filter) {
    auto found = std::find(filters.begin(), filters.end(), filter);
    if (found == filters.end()) return kInvalidArgument;
    filters.erase(found);
    return kOk;
}

void FakeView::PostWebMessageAsJson(const std::string& json) {
    if (options.webMessages) posted.push_back(json);
}

bool FakeView::RaiseNavigationStarting(const std::string& uri) {
    NavigationStartingArgs args;
    args.uri = uri;
    return RaiseNavigationStarting(args).cancel;
}

NavigationStartingArgs FakeView::RaiseNavigationStarting(NavigationStartingArgs args) {
    delegate->NavigationStarting(args);
    return args;
}

NavigationStartingArgs FakeView::RaiseFrameNavigationStarting(NavigationStartingArgs args) {
    delegate->FrameNavigationStarting(args);
    return args;
}

void FakeView::RaiseSourceChanged(const std::string& uri, bool isNewDocument) {
    source = uri;
    delegate->SourceChanged(SourceChangedArgs{isNewDocument});
}

void FakeView::RaiseNavigationCompleted(bool success, int32_t webErrorStatus) {
    delegate->NavigationCompleted(NavigationCompletedArgs{success, webErrorStatus});
}

void FakeView::RaiseTitleChanged(const std::string& newTitle) {
    title = newTitle;
    delegate->DocumentTitleChanged();
}

void FakeView::RaiseFullScreenChanged(bool contains) {
    fullScreen = contains;
    delegate->ContainsFullScreenElementChanged();
}

FakeView::NewWindowOutcome FakeView::RaiseNewWindowRequested(const std::string& uri, bool userInitiated) {
    FakeNewWindowArgs args;
    args.uri = uri;
    args.isUserInitiated = userInitiated;
    delegate->NewWindowRequested(args);
    return NewWindowOutcome{args.handled, args.deferral};
}

PermissionState FakeView::RaisePermissionRequested(const std::string& uri, PermissionKind kind) {
    PermissionRequestedArgs args;
    args.uri = uri;
    args.kind = kind;
    delegate->PermissionRequested(args);
    return args.state;
}

void FakeView::RaiseWebMessage(const std::string& json) {
    if (options.webMessages) delegate->WebMessageReceived(source, json);
}

DownloadStartingArgs FakeView::RaiseDownloadStarting(std::shared_ptr<FakeDownloadOperation> operation,
                                                    const std::string& suggestedPath) {
    DownloadStartingArgs args;
    args.operation = operation;
    args.resultFilePath = suggestedPath;
    delegate->DownloadStarting(args);
    if (!args.cancel) operation->resultFilePath = args.resultFilePath;
    return args;
}

void FakeView::RaisePlayingAudioChanged(bool playing) {
    playingAudio = playing;
    delegate->IsDocumentPlayingAudioChanged();
}

void FakeView::RaiseFaviconChanged(const std::string& uri) {
    favicon = uri;
    delegate->FaviconChanged();
}

LaunchingExternalUriSchemeArgs FakeView::RaiseLaunchingExternalUriScheme(const std::string& uri, bool userInitiated) {
    LaunchingExternalUriSchemeArgs args;
    args.uri = uri;
    args.isUserInitiated = userInitiated;
    delegate->LaunchingExternalUriScheme(args);
    return args;
}

bool FakeView::RaiseAcceleratorKey(VirtualKey key, KeyModifiers modifiers, KeyEventKind kind) {
    AcceleratorKeyPressedArgs args;
    args.kind = kind;
    args.virtualKey = key;
    args.modifiers = modifiers;
    delegate->AcceleratorKeyPressed(args);
    return args.handled;
}

FakeView::Response FakeView::RequestResource(const std::string& uri, ResourceContext context) {
    FakeRequest request(uri, context);
    if (FiltersCover(filters, uri, context)) delegate->WebResourceRequested(request);
    if (!request.response.answered && policy::IsInternalUrl(uri)) request.Respond(404, "Not Found", {}, {});
    return request.response;
}

void FakeEnvironment::CreateView(os::NativeParent parent, const ViewOptions& options, ViewDelegate* delegate,
                                 std::function<void(Result, std::unique_ptr<View>)> done) {
    parents.push_back(parent);
    pending_.push_back(Pending{options, delegate, std::move(done)});
}

bool FakeEnvironment::CompleteView(Result result) {
    if (pending_.empty()) return false;
    Pending pending = std::move(pending_.front());
    pending_.pop_front();
    if (result != kOk) {
        pending.done(result, nullptr);
        return true;
    }
    auto view = std::make_unique<FakeView>(pending.options, pending.delegate, queue_);
    views.push_back(view.get());
    fates.push_back(view->fate);
    profiles.push_back(view->heldProfile);
    pending.done(kOk, std::move(view));
    return true;
}

Result FakeBackend::CreateEnvironment(const EnvironmentOptions& options,
                                      std::function<void(Result, std::unique_ptr<Environment>)> done) {
    requested.push_back(options);
    if (failCall != kOk) return failCall;
    pending_.push_back(std::move(done));
    return kOk;
}

bool FakeBackend::CompleteEnvironment(Result result) {
    if (pending_.empty()) return false;
    auto done = std::move(pending_.front());
    pending_.pop_front();
    if (result != kOk) {
        done(result, nullptr);
        return true;
    }
    auto environment = std::make_unique<FakeEnvironment>(requested.back(), queue);
    lastEnvironment = environment.get();
    done(kOk, std::move(environment));
    return true;
}

}  // namespace engine::fake
