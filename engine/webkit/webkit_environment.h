#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "engine/engine.h"

namespace engine::webkit {

// The one web context and network session of the process, on the profile folder:
// cookies (SQLite) and the other website data persist under "data", caches under
// "cache". Every WebKit object the backend makes is made here or in WebkitView.
class WebkitEnvironment : public Environment {
public:
    explicit WebkitEnvironment(const EnvironmentOptions& options);
    ~WebkitEnvironment() override;

    const EnvironmentOptions& Options() const override { return options_; }
    void CreateView(os::NativeParent parent, const ViewOptions& options, ViewDelegate* delegate,
                    std::function<void(Result, std::unique_ptr<View>)> done) override;

    WebKitWebContext* Context() const { return context_; }
    WebKitNetworkSession* Session() const { return session_; }

private:
    EnvironmentOptions options_;
    WebKitWebContext* context_ = nullptr;
    WebKitNetworkSession* session_ = nullptr;
    int lockFd_ = -1;
};

}  // namespace engine::webkit
