#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

#include "app/file_lock.h"
#include "engine/engine.h"
#include "engine/webkit/request_rules_host.h"
#include "engine/webkit/webkit_profile.h"

namespace engine::webkit {

// The one web context of the process and its network session on the profile folder:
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
    void RenewNetworkSession() override;

    WebKitWebContext* Context() const { return context_; }

private:
    WebKitNetworkSession* NewSession() const;
    static void DropSession(WebKitNetworkSession* session);

    EnvironmentOptions options_;
    WebKitWebContext* context_ = nullptr;
    std::shared_ptr<SessionSlot> slot_ = std::make_shared<SessionSlot>();
    std::unique_ptr<RequestRulesHost> rulesHost_;
    std::unique_ptr<app::FileLock> lock_;
    // Read by every view at the moment a page asks for a dialog.
    std::shared_ptr<bool> lockdown_ = std::make_shared<bool>(false);
};

}  // namespace engine::webkit
