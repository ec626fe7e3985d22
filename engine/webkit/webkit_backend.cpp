#include "engine/webkit/webkit_backend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <sys/stat.h>

#include "engine/internal_scheme.h"
#include "engine/webkit/request_rules_host.h"
#include "engine/webkit/webkit_view.h"

namespace engine::webkit {
namespace {

void MakeFolder(const std::string& path) {
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) ::mkdir(path.substr(0, i).c_str(), 0700);
    }
}

void ServeInternal(WebKitURISchemeRequest* request, gpointer) {
    WebkitView* view = WebkitView::FromWebView(webkit_uri_scheme_request_get_web_view(request));
    if (view) {
        view->HandleSchemeRequest(request);
        return;
    }
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not Found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

class WebkitEnvironment : public Environment {
public:
    explicit WebkitEnvironment(const EnvironmentOptions& options) : options_(options) {
        MakeFolder(options.userDataFolder);
        // Held for the life of the environment; a new start waits for it to be let go.
        lockFd_ = ::open(LockFilePath(options.userDataFolder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd_);
            lockFd_ = -1;
        }

        context_ = webkit_web_context_new();
        webkit_web_context_register_uri_scheme(context_, kInternalScheme, ServeInternal, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, kInternalScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kInternalScheme);
        rulesHost_ = std::make_unique<RequestRulesHost>(context_);
        if (!options.language.empty()) {
            const char* languages[] = {options.language.c_str(), nullptr};
            webkit_web_context_set_preferred_languages(context_, languages);
        }

        const std::string data = options.userDataFolder + "/data";
        const std::string cache = options.userDataFolder + "/cache";
        session_ = webkit_network_session_new(data.c_str(), cache.c_str());
        if (!options.proxyServer.empty()) {
            const std::string proxy = "http://" + options.proxyServer;
            // No host bypasses the proxy, loopback included: all traffic is paced.
            WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
            webkit_network_session_set_proxy_settings(session_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
            webkit_network_proxy_settings_free(settings);
        }
    }

    ~WebkitEnvironment() override {
        rulesHost_.reset();
        g_object_unref(session_);
        g_object_unref(context_);
        if (lockFd_ >= 0) ::close(lockFd_);
    }

    const EnvironmentOptions& Options() const override { return options_; }

    void CreateView(os::NativeParent parent, const ViewOptions& options, ViewDelegate* delegate,
                    std::function<void(Result, std::unique_ptr<View>)> done) override {
        std::unique_ptr<View> view;
        Result result = kFail;
        if (parent.handle && GTK_IS_WIDGET(parent.handle)) {
            view = std::make_unique<WebkitView>(context_, session_, static_cast<GtkWidget*>(parent.handle), options,
                                                delegate);
            result = kOk;
        }
        // Completions are asynchronous, as callers expect of an engine.
        struct Pending {
            std::function<void(Result, std::unique_ptr<View>)> done;
            std::unique_ptr<View> view;
            Result result;
        };
        auto* pending = new Pending{std::move(done), std::move(view), result};
        g_idle_add_once(
            [](gpointer p) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                pending->done(pending->result, std::move(pending->view));
            },
            pending);
    }

private:
    EnvironmentOptions options_;
    WebKitWebContext* context_ = nullptr;
    WebKitNetworkSession* session_ = nullptr;
    std::unique_ptr<RequestRulesHost> rulesHost_;
    int lockFd_ = -1;
};

class WebkitBackend : public Backend {
public:
    Result CreateEnvironment(const EnvironmentOptions& options,
                             std::function<void(Result, std::unique_ptr<Environment>)> done) override {
        if (!gdk_display_get_default()) return kFail;
        struct Pending {
            std::function<void(Result, std::unique_ptr<Environment>)> done;
            EnvironmentOptions options;
        };
        auto* pending = new Pending{std::move(done), options};
        g_idle_add_once(
            [](gpointer p) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                pending->done(kOk, std::make_unique<WebkitEnvironment>(pending->options));
            },
            pending);
        return kOk;
    }
};

}  // namespace

std::unique_ptr<Backend> CreateBackend() { return std::make_unique<WebkitBackend>(); }

}  // namespace engine::webkit
