#include "engine/webkit/webkit_view.h"

#include <libsoup/soup.h>

#include "engine/internal_scheme.h"
#include "engine/web_message_bridge.h"
#include "os/gtk/canvas.h"

namespace engine::webkit {
namespace {

const char* const kViewKey = "vandrel-view";
const char* const kMessageHandler = "vandrel";

class SchemeRequest : public WebResourceRequest {
public:
    SchemeRequest(WebKitURISchemeRequest* request, std::string uri)
        : request_(request), uri_(std::move(uri)) {}

    const std::string& Uri() const override { return uri_; }
    // The engine does not say what an internal request loads.
    ResourceContext Context() const override { return ResourceContext::Other; }
    // Internal requests never reach a network, so there is nothing to carry a header.
    void SetRequestHeader(const std::string&, const std::string&) override {}

    void Respond(int status, const std::string& reason, const Headers& headers, std::string body) override {
        if (responded_) return;
        responded_ = true;
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                              reason.empty() ? nullptr : reason.c_str());
        // Headers we set replace the engine's own, Content-Type included: set it twice.
        SoupMessageHeaders* soupHeaders = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(soupHeaders, name.c_str(), value.c_str());
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(response, value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, soupHeaders);
        webkit_uri_scheme_request_finish_with_response(request_, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    bool Responded() const { return responded_; }

private:
    WebKitURISchemeRequest* request_;
    std::string uri_;
    bool responded_ = false;
};

void RespondNotFound(WebKitURISchemeRequest* request, const std::string& uri) {
    SchemeRequest(request, uri).Respond(404, "Not Found", {}, {});
}

}  // namespace

WebkitView::WebkitView(WebKitWebContext* context, WebKitNetworkSession* session, GtkWidget* canvas,
                       const ViewOptions& options, ViewDelegate* delegate)
    : canvas_(canvas), options_(options), delegate_(delegate) {
    contentManager_ = webkit_user_content_manager_new();
    if (options.webMessages) {
        g_signal_connect(contentManager_, "script-message-received::vandrel", G_CALLBACK(OnScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(contentManager_, kMessageHandler, nullptr);
        std::string bridge = WebMessageBridgeScript("window.webkit.messageHandlers.vandrel.postMessage(text)");
        WebKitUserScript* script =
            webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contentManager_, script);
        webkit_user_script_unref(script);
    }
    WebKitSettings* settings = webkit_settings_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                                         "user-content-manager", contentManager_, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(view_);
    g_object_set_data(G_OBJECT(view_), kViewKey, this);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        static_cast<WebkitView*>(self)->delegate_->SourceChanged({});
    }), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        static_cast<WebkitView*>(self)->delegate_->DocumentTitleChanged();
    }), this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                         static_cast<WebkitView*>(self)->delegate_->ProcessFailed(
                             reason == WEBKIT_WEB_PROCESS_CRASHED ? ProcessFailedKind::RenderProcessExited
                                                                  : ProcessFailedKind::Unknown);
                     }), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*,
                                                          gpointer self) -> gboolean {
        return !static_cast<WebkitView*>(self)->options_settings_.defaultContextMenus;
    }), this);
    os::gtk::CanvasAdd(canvas_, GTK_WIDGET(view_));
}

WebkitView::~WebkitView() {
    Close();
    if (contentManager_) {
        g_signal_handlers_disconnect_by_data(contentManager_, this);
        g_object_unref(contentManager_);
    }
    if (view_) g_object_unref(view_);
}

WebkitView* WebkitView::FromWebView(WebKitWebView* view) {
    return view ? static_cast<WebkitView*>(g_object_get_data(G_OBJECT(view), kViewKey)) : nullptr;
}

void WebkitView::Close() {
    if (!canvas_) return;
    g_object_set_data(G_OBJECT(view_), kViewKey, nullptr);
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_try_close(view_);
    os::gtk::CanvasRemove(canvas_, GTK_WIDGET(view_));
    canvas_ = nullptr;
}

Result WebkitView::Navigate(const std::string& uri) {
    if (!canvas_) return kAborted;
    webkit_web_view_load_uri(view_, ToEngineUri(uri).c_str());
    return kOk;
}

Result WebkitView::NavigateWithHeaders(const std::string&, const Headers&) { return kNoInterface; }
void WebkitView::GoBack() { webkit_web_view_go_back(view_); }
void WebkitView::GoForward() { webkit_web_view_go_forward(view_); }
void WebkitView::Reload() { webkit_web_view_reload(view_); }
void WebkitView::Stop() { webkit_web_view_stop_loading(view_); }
bool WebkitView::CanGoBack() const { return webkit_web_view_can_go_back(view_); }
bool WebkitView::CanGoForward() const { return webkit_web_view_can_go_forward(view_); }

void WebkitView::ApplySettings(const ViewSettings& s) {
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, s.devTools);
    options_settings_ = s;
}

std::string WebkitView::Source() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? FromEngineUri(uri) : std::string();
}

std::string WebkitView::DocumentTitle() const {
    const char* title = webkit_web_view_get_title(view_);
    return title ? title : "";
}

void WebkitView::PostWebMessageAsJson(const std::string& json) {
    if (!canvas_ || !options_.webMessages) return;
    std::string script = DeliveryScript(json);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WebkitView::ExecuteScript(const std::string& script, std::function<void(Result, std::string)> done) {
    auto* pending = new std::function<void(Result, std::string)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Result, std::string)>> callback(
                static_cast<std::function<void(Result, std::string)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                g_error_free(error);
                if (*callback) (*callback)(kFail, std::string());
                return;
            }
            std::string json = "null";
            if (value && !jsc_value_is_undefined(value)) {
                char* text = jsc_value_to_json(value, 0);
                if (text) json = text;
                g_free(text);
            }
            if (value) g_object_unref(value);
            if (*callback) (*callback)(kOk, json);
        },
        pending);
}

Result WebkitView::AddWebResourceRequestedFilter(const RequestFilter& filter) {
    filters_.push_back(filter);
    return kOk;
}

void WebkitView::SetBounds(const os::Rect& bounds) {
    if (canvas_) os::gtk::CanvasPlace(canvas_, GTK_WIDGET(view_), bounds);
}

void WebkitView::SetVisible(bool visible) {
    if (canvas_) gtk_widget_set_visible(GTK_WIDGET(view_), visible);
}

void WebkitView::Focus() {
    if (canvas_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

Result WebkitView::SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) {
    GdkRGBA colour{red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f};
    webkit_web_view_set_background_color(view_, &colour);
    return kOk;
}

void WebkitView::HandleSchemeRequest(WebKitURISchemeRequest* request) {
    std::string uri = FromEngineUri(webkit_uri_scheme_request_get_uri(request));
    if (!FiltersCover(filters_, uri, ResourceContext::Other)) {
        RespondNotFound(request, uri);
        return;
    }
    SchemeRequest wrapped(request, uri);
    delegate_->WebResourceRequested(wrapped);
    if (!wrapped.Responded()) wrapped.Respond(404, "Not Found", {}, {});
}

gboolean WebkitView::OnDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string engineUri = ToEngineUri(uri);
        if (engineUri != uri) {
            // A link to the internal https form: load it under the scheme that can serve it.
            webkit_policy_decision_ignore(decision);
            struct Reload {
                GWeakRef view;
                std::string uri;
            };
            auto* reload = new Reload{{}, engineUri};
            g_weak_ref_init(&reload->view, webView);
            g_idle_add_once(
                [](gpointer p) {
                    std::unique_ptr<Reload> r(static_cast<Reload*>(p));
                    if (auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(&r->view))) {
                        webkit_web_view_load_uri(v, r->uri.c_str());
                        g_object_unref(v);
                    }
                    g_weak_ref_clear(&r->view);
                },
                reload);
            return TRUE;
        }
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Only here can WebKit tell the top-level document from a frame's.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        NavigationStartingArgs args;
        args.uri = FromEngineUri(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
        self->delegate_->NavigationStarting(args);
        if (args.cancel) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void WebkitView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->loadFailed_ = false;
    if (event == WEBKIT_LOAD_FINISHED && !self->loadFailed_) self->delegate_->NavigationCompleted({true, 0});
}

gboolean WebkitView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    self->loadFailed_ = true;
    self->delegate_->NavigationCompleted({false, 0});
    return FALSE;
}

GtkWidget* WebkitView::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    struct Args : NewWindowRequestedArgs {
        std::shared_ptr<NewWindowDeferral> GetDeferral() override { return nullptr; }
    } args;
    args.uri = FromEngineUri(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    args.isUserInitiated = webkit_navigation_action_is_user_gesture(action);
    self->delegate_->NewWindowRequested(args);
    // Windows the host does not take over are not opened.
    return nullptr;
}

void WebkitView::OnScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string json = text ? text : "";
    g_free(text);
    self->delegate_->WebMessageReceived(self->Source(), json);
}

}  // namespace engine::webkit
