#include "engine/webkit/webkit_environment.h"

#include "app/files.h"
#include "engine/internal_scheme.h"
#include "engine/webkit/later.h"
#include "engine/webkit/webkit_download.h"
#include "engine/webkit/webkit_view.h"

namespace engine::webkit {
namespace {

constexpr unsigned kPrivateFolder = 0700;
// A page that allocates without end is ended within about a second of crossing the limit;
// before that the engine frees what it can (caches, collected garbage) from half of it.
constexpr double kConservativeThreshold = 0.5;
constexpr double kStrictThreshold = 0.75;
constexpr double kKillThreshold = 1.0;
constexpr double kPollSeconds = 1.0;

WebKitWebContext* NewContext(uint32_t memoryLimitMb) {
    if (memoryLimitMb == 0) return webkit_web_context_new();
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, memoryLimitMb);
    // Each threshold is checked against the others as it is set: from the top down.
    webkit_memory_pressure_settings_set_kill_threshold(memory, kKillThreshold);
    webkit_memory_pressure_settings_set_strict_threshold(memory, kStrictThreshold);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, kConservativeThreshold);
    webkit_memory_pressure_settings_set_poll_interval(memory, kPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    return context;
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

}  // namespace

WebkitEnvironment::WebkitEnvironment(const EnvironmentOptions& options) : options_(options) {
    app::CreateDirectories(options.userDataFolder + "/data", kPrivateFolder);
    app::CreateDirectories(options.userDataFolder + "/cache", kPrivateFolder);
    // Held for the life of the environment; a new start waits for it to be let go.
    lock_ = std::make_unique<app::FileLock>(LockFilePath(options.userDataFolder), 0600, app::FileLock::Wait::kNo);

    context_ = NewContext(options.webProcessMemoryLimitMb);
    webkit_web_context_register_uri_scheme(context_, kInternalScheme, ServeInternal, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kInternalScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kInternalScheme);
    rulesHost_ = std::make_unique<RequestRulesHost>(context_);
    if (!options.language.empty()) {
        const char* languages[] = {options.language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context_, languages);
    }

    slot_->session = NewSession();
}

WebkitEnvironment::~WebkitEnvironment() {
    rulesHost_.reset();
    DropSession(slot_->session);
    slot_->session = nullptr;
    g_object_unref(context_);
}

WebKitNetworkSession* WebkitEnvironment::NewSession() const {
    const std::string data = options_.userDataFolder + "/data";
    WebKitNetworkSession* session =
        webkit_network_session_new(data.c_str(), (options_.userDataFolder + "/cache").c_str());
    // Without this WebKit keeps cookies in memory only and a restart loses the session.
    const std::string cookies = data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    webkit_website_data_manager_set_favicons_enabled(webkit_network_session_get_website_data_manager(session), TRUE);
    // A sign-in to a site lives in memory for one customer and is never offered to keep.
    webkit_network_session_set_persistent_credential_storage_enabled(session, FALSE);
    if (!options_.proxyServer.empty()) {
        const std::string proxy = "http://" + options_.proxyServer;
        // No host bypasses the proxy, loopback included: all traffic is paced.
        WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
        webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
    }
    g_signal_connect(session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download,
                                                                  gpointer) { WebkitDownload::Track(download); }),
                     nullptr);
    return session;
}

void WebkitEnvironment::DropSession(WebKitNetworkSession* session) {
    g_signal_handlers_disconnect_matched(session, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
    g_object_unref(session);
}

void WebkitEnvironment::RenewNetworkSession() {
    // Views made before keep the old session alive as long as they live; it goes with them.
    WebKitNetworkSession* old = slot_->session;
    slot_->session = NewSession();
    DropSession(old);
}

void WebkitEnvironment::CreateView(os::NativeParent parent, const ViewOptions& options, ViewDelegate* delegate,
                                   std::function<void(Result, std::unique_ptr<View>)> done) {
    std::unique_ptr<View> view;
    Result result = kFail;
    if (parent.handle && GTK_IS_WIDGET(parent.handle)) {
        view = std::make_unique<WebkitView>(context_, slot_, static_cast<GtkWidget*>(parent.handle), options, delegate,
                                            lockdown_);
        result = kOk;
    }
    // Completions are asynchronous, as callers expect of an engine.
    auto shared = std::make_shared<std::unique_ptr<View>>(std::move(view));
    g_idle_add_once(
        [](gpointer p) {
            auto* call = static_cast<std::function<void()>*>(p);
            (*call)();
            delete call;
        },
        new std::function<void()>([done = std::move(done), shared, result] { done(result, std::move(*shared)); }));
}

}  // namespace engine::webkit
