#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

#include "engine/engine.h"
#include "engine/webkit/request_rules_host.h"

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
    void SetLockdown(bool locked) override { *lockdown_ = locked; }

    WebKitWebContext* Context() const { return context_; }
    WebKitNetworkSession* Session() const { return session_; }

private:
    EnvironmentOptions options_;
    WebKitWebContext* context_ = nullptr;
    WebKitNetworkSession* session_ = nullptr;
    std::unique_ptr<RequestRulesHost> rulesHost_;
    int lockFd_ = -1;
    // Read by every view at the moment a page asks for a dialog.
    std::shared_ptr<bool> lockdown_ = std::make_shared<bool>(false);
};

}  // namespace engine::webkit
