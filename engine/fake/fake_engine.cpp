#include "engine/fake/fake_engine.h"

namespace engine::fake {
namespace {

class FakeRequest : public WebResourceRequest {
public:
    explicit FakeRequest(std::string uri) : uri_(std::move(uri)) {}
    const std::string& Uri() const override { return uri_; }
    void Respond(int status, const std::string& reason,
                 const std::vector<std::pair<std::string, std::string>>& headers, std::string body) override {
        if (response.answered) return;
        response = FakeView::Response{true, status, reason, headers, std::move(body)};
    }
    FakeView::Response response;

private:
    std::string uri_;
};

}  // namespace

bool FakeView::RaiseNavigationStarting(const std::string& uri) {
    NavigationStartingArgs args;
    args.uri = uri;
    delegate->NavigationStarting(args);
    return args.cancel;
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

FakeView::Response FakeView::RequestResource(const std::string& uri) {
    bool covered = false;
    for (const std::string& prefix : filters) covered = covered || uri.compare(0, prefix.size(), prefix) == 0;
    FakeRequest request(uri);
    if (covered) delegate->WebResourceRequested(request);
    if (!request.response.answered) request.Respond(404, "Not Found", {}, {});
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
    pending_.erase(pending_.begin());
    if (result != kOk) {
        pending.done(result, nullptr);
        return true;
    }
    auto view = std::make_unique<FakeView>(pending.options, pending.delegate);
    views.push_back(view.get());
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
    pending_.erase(pending_.begin());
    if (result != kOk) {
        done(result, nullptr);
        return true;
    }
    auto environment = std::make_unique<FakeEnvironment>(requested.back());
    lastEnvironment = environment.get();
    done(kOk, std::move(environment));
    return true;
}

}  // namespace engine::fake
