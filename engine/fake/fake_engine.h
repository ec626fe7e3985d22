#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fake/fake_download.h"

namespace engine::fake {

class FakeView : public View {
public:
    FakeView(const ViewOptions& options, ViewDelegate* delegate) : options(options), delegate(delegate) {}

    void Navigate(const std::string& uri) override {
        navigations.push_back(uri);
        source = uri;
    }
    std::string Source() const override { return source; }
    std::string DocumentTitle() const override { return title; }
    void PostWebMessageAsJson(const std::string& json) override { posted.push_back(json); }
    void ExecuteScript(const std::string& script, std::function<void(Result, std::string)> done) override {
        scripts.push_back(script);
        if (done) done(kOk, "null");
    }
    void AddWebResourceRequestedFilter(const std::string& prefix) override { filters.push_back(prefix); }
    void SetRequestRules(const nlohmann::json& settings) override { requestRules = settings; }
    void SetBounds(const os::Rect& r) override { bounds = r; }
    void SetVisible(bool v) override { visible = v; }
    void Focus() override { ++focused; }
    void SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) override { background = {r, g, b}; }
    void Close() override { closed = true; }

    // Test side: raise the engine's events the way the real backend does.
    bool RaiseNavigationStarting(const std::string& uri);  // true when the delegate cancelled
    struct Response {
        bool answered = false;
        int status = 0;
        std::string reason;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    // Answers as the engine would: 404 for URIs outside the filters or left unanswered.
    Response RequestResource(const std::string& uri);
    void RaiseWebMessage(const std::string& json) { delegate->WebMessageReceived(source, json); }
    // The arguments after the delegate has seen them.
    DownloadStartingArgs RaiseDownloadStarting(std::shared_ptr<FakeDownloadOperation> operation,
                                               const std::string& suggestedPath);

    ViewOptions options;
    ViewDelegate* delegate;
    std::vector<std::string> navigations;
    std::vector<std::string> posted;
    std::vector<std::string> scripts;
    std::vector<std::string> filters;
    nlohmann::json requestRules;  // the last settings given, null before
    std::string source;
    std::string title;
    std::optional<os::Rect> bounds;
    bool visible = true;
    int focused = 0;
    std::vector<uint8_t> background;
    bool closed = false;
};

class FakeEnvironment : public Environment {
public:
    explicit FakeEnvironment(EnvironmentOptions options) : options_(std::move(options)) {}

    const EnvironmentOptions& Options() const override { return options_; }
    void CreateView(os::NativeParent parent, const ViewOptions& options, ViewDelegate* delegate,
                    std::function<void(Result, std::unique_ptr<View>)> done) override;

    // Completes the oldest pending view creation; false when none waits.
    bool CompleteView(Result result = kOk);

    std::vector<FakeView*> views;  // every view made, owned by whoever received it
    std::vector<os::NativeParent> parents;

private:
    struct Pending {
        ViewOptions options;
        ViewDelegate* delegate;
        std::function<void(Result, std::unique_ptr<View>)> done;
    };
    EnvironmentOptions options_;
    std::vector<Pending> pending_;
};

class FakeBackend : public Backend {
public:
    Result CreateEnvironment(const EnvironmentOptions& options,
                             std::function<void(Result, std::unique_ptr<Environment>)> done) override;

    // Completes the environment creation asked for; with a failure no environment is given.
    bool CompleteEnvironment(Result result = kOk);

    Result failCall = kOk;  // a failing return: the engine is missing
    std::vector<EnvironmentOptions> requested;
    FakeEnvironment* lastEnvironment = nullptr;

private:
    std::vector<std::function<void(Result, std::unique_ptr<Environment>)>> pending_;
};

}  // namespace engine::fake
