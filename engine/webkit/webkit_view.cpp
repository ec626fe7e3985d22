/*
 * Adapts one WebKitGTK web view to the engine's View interface and reports what happens in it to a
 * ViewDelegate. The constructor either adopts the popup held by a new-window deferral or builds a
 * fresh view on the session current at that moment. Connect then routes WebKit signals and a
 * capture-phase key controller to handlers that become delegate calls. Navigation is reported in
 * stages: DecideNavigationAction records actions in a bounded queue, DecideResponse announces the
 * main document, and OnLoadChanged and OnLoadFailed cover loads that never reach a response. Close
 * runs once, unhooking every handler and expiring alive_ so that deferred work stops reaching the
 * delegate.
 */
#include "engine/webkit/webkit_view.h"

#include <libsoup/soup.h>

#include "app/text.h"
#include "engine/internal_scheme.h"
#include "engine/web_message_bridge.h"
#include "engine/webkit/request_rules_host.h"
#include "engine/webkit/later.h"
#include "engine/webkit/lockdown.h"
#include "engine/webkit/virtual_key_map.h"
#include "engine/webkit/webkit_new_window.h"
#include "os/gtk/canvas.h"

namespace engine::webkit {
namespace {

// Key of the object data that points a WebKitWebView back at its WebkitView; FromWebView reads it
// and Close clears it.
const char* const kViewKey = "vandrel-view";
// Must agree with the detail of the "script-message-received" signal connected in the constructor
// and with the handler the bridge script posts to.
const char* const kMessageHandler = "vandrel";
// Enough to pair a response with the navigation that asked for it, redirects included.
constexpr size_t kRememberedActions = 16;

// One internal-scheme request handed to the delegate. Only the first Respond finishes it; later
// calls do nothing. HandleSchemeRequest answers 404 when nobody responded.
class SchemeRequest : public WebResourceRequest {
public:
    SchemeRequest(WebKitURISchemeRequest* request, std::string uri) : request_(request), uri_(std::move(uri)) {}

    const std::string& Uri() const override { return uri_; }
    // The engine does not say what an internal request loads.
    ResourceContext Context() const override { return ResourceContext::Other; }
    // Internal requests never reach a network, so there is nothing to carry a header.
    void SetRequestHeader(const std::string&, const std::string&) override {}

    void Respond(int status, const std::string& reason, const Headers& headers, std::string body) override {
        if (responded_) return;
        responded_ = true;
        // The body is copied into the GBytes, so the stream stays valid after the std::string
        // argument is gone.
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        // The declared length is the body size: a 12-byte body gives a response of length 12.
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                              reason.empty() ? nullptr : reason.c_str());
        // Headers we set replace the engine's own, Content-Type included: set it twice.
        SoupMessageHeaders* soupHeaders = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Headers are appended, so a name given twice keeps both values rather than the later one.
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(soupHeaders, name.c_str(), value.c_str());
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(response, value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, soupHeaders);
        webkit_uri_scheme_request_finish_with_response(request_, response);
        // Only this function's own references are released after the request is finished.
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

// The deferral is made lazily on the first GetDeferral and then reused. OnCreate therefore sees a
// null deferral when the host never asked for one.
class WebkitNewWindowArgs : public NewWindowRequestedArgs {
public:
    explicit WebkitNewWindowArgs(WebKitWebView* opener) : opener_(opener) {}
    std::shared_ptr<NewWindowDeferral> GetDeferral() override {
        if (!deferral) deferral = std::make_shared<WebkitNewWindowDeferral>(uri, isUserInitiated, opener_);
        return deferral;
    }
    std::shared_ptr<WebkitNewWindowDeferral> deferral;

private:
    WebKitWebView* opener_;
};

std::string SchemeOf(const std::string& uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        const char c = uri[i];
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return app::ToLowerAscii(std::string_view(uri).substr(0, colon));
}

// Schemes WebKit loads itself; a navigation to any other is an app link for the host.
bool EngineLoadsScheme(const std::string& scheme) {
    static const char* const kLoaded[] = {"http", "https", "about", "data", "blob", "file", kInternalScheme};
    for (const char* loaded : kLoaded)
        if (scheme == loaded) return true;
    return false;
}

// Copies every header in iteration order, repeated names included; null headers give an empty
// list.
Headers ReadHeaders(SoupMessageHeaders* headers) {
    Headers out;
    if (!headers) return out;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.emplace_back(name, value);
    return out;
}

// Maps an error's domain and code to engine error codes. Every policy error counts as a cancel;
// null and anything unlisted count as unknown.
int32_t WebErrorOf(const GError* error) {
    if (!error) return kWebErrorUnknown;
    if (error->domain == WEBKIT_POLICY_ERROR) return kWebErrorOperationCanceled;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return kWebErrorOperationCanceled;
        if (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT) return kWebErrorCannotConnect;
        return kWebErrorUnknown;
    }
    if (error->domain == G_TLS_ERROR) return kWebErrorCertificateIsInvalid;
    if (error->domain == G_RESOLVER_ERROR) return kWebErrorHostNameNotResolved;
    if (error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_CANCELLED) return kWebErrorOperationCanceled;
        if (error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_HOST_UNREACHABLE ||
            error->code == G_IO_ERROR_NETWORK_UNREACHABLE || error->code == G_IO_ERROR_TIMED_OUT)
            return kWebErrorCannotConnect;
        if (error->code == G_IO_ERROR_CONNECTION_CLOSED || error->code == G_IO_ERROR_BROKEN_PIPE)
            return kWebErrorConnectionReset;
    }
    return kWebErrorUnknown;
}

PermissionKind KindOf(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::ClipboardRead;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // A user-media request with a video device is reported as Camera; any other user-media
        // request counts as Microphone.
        return webkit_user_media_permission_is_for_video_device(media) ? PermissionKind::Camera
                                                                        : PermissionKind::Microphone;
    }
    return PermissionKind::Unknown;
}

// WebKitGTK 2.50 leaves a page's full-screen manager pointing at its view after the page
// has closed, and reaches through it when the web process lets the page go: with another
// view of the same process closed later, this process crashed a moment after. A view that
// ever showed full screen is therefore kept, closed, out of every window and emptied of its
// page, until exit. Its web process is left running: other views may share it.
std::vector<WebKitWebView*>& KeptViews() {
    // Allocated once and never deleted, so no static destructor ever releases the views kept in
    // it.
    static auto* kept = new std::vector<WebKitWebView*>;
    return *kept;
}

// A kept view holds a blank page and its share of a web process until exit; a café's
// browser runs all day. Past this many, new views get no full screen at all, so at most
// this many plus the views open at once (a window's tab limit) are ever kept.
constexpr size_t kMostKeptViews = 64;

}  // namespace

WebkitView::WebkitView(WebKitWebContext* context, std::shared_ptr<const SessionSlot> session, GtkWidget* canvas,
                       const ViewOptions& options, ViewDelegate* delegate, std::shared_ptr<const bool> lockdown)
    : session_(session->session),
      canvas_(canvas),
      options_(options),
      delegate_(delegate),
      lockdown_(std::move(lockdown)),
      profile_(std::move(session), alive_) {
    // Close cancels this; script evaluations started with it then see the cancel in their callback
    // and drop the result.
    cancellable_ = g_cancellable_new();
    auto* deferral = dynamic_cast<WebkitNewWindowDeferral*>(options.newWindow.get());
    // TakePopup gives null without a deferral, or once the popup is taken or completed; then a
    // fresh view is built below.
    view_ = deferral ? deferral->TakePopup() : nullptr;
    if (view_) {
        // An adopted popup keeps the content manager it was made with. The extra reference
        // balances the destructor's unref in both branches.
        contentManager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view_)));
    } else {
        contentManager_ = webkit_user_content_manager_new();
        WebKitSettings* settings = webkit_settings_new();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session_,
                                             "user-content-manager", contentManager_, "settings", settings, nullptr));
        g_object_unref(settings);
        // Sinks the floating reference, so view_ is owned here exactly as a popup reference from
        // TakePopup is.
        g_object_ref_sink(view_);
    }
    if (options.webMessages) {
        g_signal_connect(contentManager_, "script-message-received::vandrel", G_CALLBACK(OnScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(contentManager_, kMessageHandler, nullptr);
        // Injected at document start into the top frame only, so subframes get no bridge to post
        // through.
        std::string bridge = WebMessageBridgeScript("window.webkit.messageHandlers.vandrel.postMessage(text)");
        WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contentManager_, script);
        webkit_user_script_unref(script);
    }
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // Pop-ups without a gesture must reach the host, which decides on them; WebKit
    // would otherwise drop them before asking.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    if (KeptViews().size() >= kMostKeptViews) webkit_settings_set_enable_fullscreen(settings, FALSE);
    // Pushes the current settings_ onto the WebKit settings; the host may replace them later
    // through ApplySettings.
    ApplySettings(settings_);
    // Set before the signals are connected, so a scheme request for this view can already find it
    // through FromWebView.
    g_object_set_data(G_OBJECT(view_), kViewKey, this);
    Connect();
    if (auto* rules = RequestRulesHost::ForContext(webkit_web_view_get_context(view_))) rules->Track(view_);
    // Added to the canvas last, once every handler is in place.
    os::gtk::CanvasAdd(canvas_, GTK_WIDGET(view_));
}

void WebkitView::Connect() {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermission), this);
    // Example: while a typed address loads, is_loading is true and loadActive_ false, so nothing
    // is raised until the commit raises SourceChanged(true). A fragment change after the load ends
    // (is_loading false) raises SourceChanged(false) only if Source differs from reportedSource_.
    g_signal_connect(view_, "notify::uri", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        auto* view = static_cast<WebkitView*>(self);
        // An address asked for, or the one a load is trying, is provisional until its
        // document commits, and the commit reports it. WebKit shows it at once, before the
        // load has even started.
        const bool provisional = webkit_web_view_is_loading(view->view_) && !(view->loadActive_ && view->committed_);
        if (!provisional) view->RaiseSourceChangedIfMoved(false);
    }), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        static_cast<WebkitView*>(self)->delegate_->DocumentTitleChanged();
    }), this);
    g_signal_connect(view_, "notify::is-playing-audio", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        static_cast<WebkitView*>(self)->delegate_->IsDocumentPlayingAudioChanged();
    }), this);
    g_signal_connect(view_, "notify::favicon", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        auto* view = static_cast<WebkitView*>(self);
        // The icon address is looked up again on each change, so FaviconUri-style reads see the
        // current page's icon.
        view->faviconUri_ = view->LookUpFaviconUri();
        view->delegate_->FaviconChanged();
    }), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(+[](GObject* object, GParamSpec*,
                                                                               gpointer self) {
        if (!webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object)))
            static_cast<WebkitView*>(self)->delegate_->ProcessFailed(ProcessFailedKind::RenderProcessUnresponsive);
    }), this);
    // A process ended by EndHungProcess arrives here as terminated by the API and is reported as
    // Unknown.
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                         // Ended on purpose through the API is not a failure of the page.
                         static_cast<WebkitView*>(self)->delegate_->ProcessFailed(
                             reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? ProcessFailedKind::Unknown
                                                                            : ProcessFailedKind::RenderProcessExited);
                     }), this);
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
        static_cast<WebkitView*>(self)->delegate_->WindowCloseRequested();
    }), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
        auto* view = static_cast<WebkitView*>(self);
        view->fullScreen_ = true;
        // wasFullScreen_ is never cleared; it decides in Close and the destructor whether this
        // view is kept until exit.
        view->wasFullScreen_ = true;
        view->delegate_->ContainsFullScreenElementChanged();
        return FALSE;
    }), this);
    g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
        auto* view = static_cast<WebkitView*>(self);
        view->fullScreen_ = false;
        view->delegate_->ContainsFullScreenElementChanged();
        return FALSE;
    }), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                                          gpointer data) -> gboolean {
        auto* self = static_cast<WebkitView*>(data);
        // Returning TRUE suppresses the menu. When locked down, system tools are removed first,
        // and a menu left with no items is suppressed too.
        if (!self->settings_.defaultContextMenus) return TRUE;
        if (self->LockedDown()) RemoveSystemTools(menu);
        return webkit_context_menu_get_n_items(menu) == 0;
    }), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request,
                                                              gpointer self) -> gboolean {
        // Unlocked, FALSE lets WebKit show its own chooser; locked down, the request is cancelled
        // and handled here.
        if (!static_cast<WebkitView*>(self)->LockedDown()) return FALSE;
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }), this);
    // Handled without a dialog: nothing prints.
    g_signal_connect(view_, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer self) -> gboolean {
        return static_cast<WebkitView*>(self)->LockedDown();
    }), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*,
                                                           gpointer self) -> gboolean {
        // Handled without showing: alerts vanish, confirmations and prompts answer no.
        return !static_cast<WebkitView*>(self)->settings_.defaultScriptDialogs;
    }), this);
    g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed",
                     G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self) {
                         static_cast<WebkitView*>(self)->delegate_->HistoryChanged();
                     }), this);

    // Views limited to host pages take nothing dropped onto them.
    if (options_.hostPagesOnly) RefuseDrops();

    // Capture phase: the host sees keys before WebKit and the page do.
    keys_ = gtk_event_controller_key_new();
    // The controller joins the view in the constructor, before any page content can take keys.
    gtk_event_controller_set_propagation_phase(keys_, GTK_PHASE_CAPTURE);
    g_signal_connect(keys_, "key-pressed", G_CALLBACK(OnKeyPressed), this);
    g_signal_connect(keys_, "key-released", G_CALLBACK(OnKeyReleased), this);
    gtk_widget_add_controller(GTK_WIDGET(view_), keys_);
}

WebkitView::~WebkitView() {
    // Close first, so no handler can run while scripts, the content manager and the view are
    // released below.
    Close();
    for (auto& [id, script] : documentScripts_) {
        webkit_user_content_manager_remove_script(contentManager_, script);
        webkit_user_script_unref(script);
    }
    g_object_unref(contentManager_);
    // A view that ever showed full screen hands its reference to KeptViews instead of releasing
    // it.
    if (wasFullScreen_)
        KeptViews().push_back(view_);
    else
        g_object_unref(view_);
    g_object_unref(cancellable_);
}

WebkitView* WebkitView::FromWebView(WebKitWebView* view) {
    // Null for a web view not made here or already closed, since Close clears the data.
    return view ? static_cast<WebkitView*>(g_object_get_data(G_OBJECT(view), kViewKey)) : nullptr;
}

void WebkitView::Close() {
    if (Closed()) return;
    // Cancel first so running script callbacks see the view gone. Resetting alive_ expires every
    // weak token taken from it, including the profile's and deferred callbacks'.
    g_cancellable_cancel(cancellable_);
    alive_.reset();
    if (auto* rules = RequestRulesHost::ForContext(webkit_web_view_get_context(view_))) {
        // A page that outlives its view reaches nothing outside.
        if (wasFullScreen_) rules->Refuse(view_);
        rules->Forget(view_);
    }
    // After this a scheme request for this web view finds no view and is answered Not Found by the
    // environment.
    g_object_set_data(G_OBJECT(view_), kViewKey, nullptr);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(contentManager_, this);
    g_signal_handlers_disconnect_by_data(keys_, this);
    if (options_.webMessages)
        webkit_user_content_manager_unregister_script_message_handler(contentManager_, kMessageHandler, nullptr);
    // Loading is stopped before either path, so no new document commits while the view is torn
    // down.
    webkit_web_view_stop_loading(view_);
    // A kept view's page is emptied instead, before its handlers could run.
    if (wasFullScreen_)
        EmptyKeptPage();
    else
        webkit_web_view_try_close(view_);
    os::gtk::CanvasRemove(canvas_, GTK_WIDGET(view_));
    canvas_ = nullptr;
}

void WebkitView::RefuseDrops() {
    // Ahead of WebKit's own drop target: whatever is dragged over the view is taken here,
    // offered no action, and refused unread if dropped all the same.
    GtkDropTargetAsync* target = gtk_drop_target_async_new(nullptr, static_cast<GdkDragAction>(GDK_ACTION_ALL));
    // Capture phase makes this target see drags before WebKit's own drop handling does.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
    g_signal_connect(target, "accept", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop*, gpointer) -> gboolean {
        return TRUE;
    }), nullptr);
    // Offering no action tells the drag source a drop is not possible here.
    auto noAction = +[](GtkDropTargetAsync*, GdkDrop*, double, double, gpointer) -> GdkDragAction {
        return static_cast<GdkDragAction>(0);
    };
    g_signal_connect(target, "drag-enter", G_CALLBACK(noAction), nullptr);
    g_signal_connect(target, "drag-motion", G_CALLBACK(noAction), nullptr);
    g_signal_connect(target, "drop", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, double, double,
                                                    gpointer) -> gboolean {
        // Finishing with no action refuses the drop without reading any of its data.
        gdk_drop_finish(drop, static_cast<GdkDragAction>(0));
        return TRUE;
    }), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(target));
}

void WebkitView::EmptyKeptPage() {
    // Kept until exit, the page would go on sounding, fetching and writing cookies and
    // storage into the next customer's session. Scripts go first, so that not even its
    // unload handlers run, then the document itself.
    webkit_web_view_set_is_muted(view_, TRUE);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_auto_load_images(settings, FALSE);
    // An empty document in place, in the same page: loading about:blank as an address
    // brought the engine's crash back.
    webkit_web_view_load_html(view_, "", "about:blank");
}

void WebkitView::ApplySettings(const ViewSettings& s) {
    // Only devTools and swipeNavigation are pushed into WebKit. Context menus, script dialogs and
    // the error page are read from settings_ when their event fires.
    settings_ = s;
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, s.devTools);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, s.swipeNavigation);
    // Status bar, zoom control, autofill, password saving, the engine's own shortcuts and
    // drag regions have no WebKitGTK counterpart: it shows, zooms and stores none of them.
}

Result WebkitView::SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) {
    // Components scale to 0..1 with full opacity: (255, 128, 0) gives about (1.0, 0.502, 0.0,
    // 1.0).
    GdkRGBA colour{red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f};
    webkit_web_view_set_background_color(view_, &colour);
    return kOk;
}

void WebkitView::SetBounds(const os::Rect& bounds) {
    if (!Closed()) os::gtk::CanvasPlace(canvas_, GTK_WIDGET(view_), bounds);
}

void WebkitView::SetVisible(bool visible) {
    if (!Closed()) gtk_widget_set_visible(GTK_WIDGET(view_), visible);
}

void WebkitView::BringToFront() {
    if (!Closed()) os::gtk::CanvasRaise(canvas_, GTK_WIDGET(view_));
}

void WebkitView::Focus() {
    if (!Closed()) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Remembers addresses the host itself asked for, in host form. The decision stage then counts them
// as user-initiated, and host-pages-only views let them through. At 16 entries the whole set is
// cleared, not just the oldest.
void WebkitView::NoteHostNavigation(const char* engineUri) {
    if (!engineUri) return;
    if (hostNavigations_.size() >= kRememberedActions) hostNavigations_.clear();
    hostNavigations_.insert(FromEngineUri(engineUri));
}

Result WebkitView::Navigate(const std::string& uri) {
    if (Closed()) return kAborted;
    const std::string engineUri = ToEngineUri(uri);
    NoteHostNavigation(engineUri.c_str());
    // A navigation on an unresponsive process first ends it, so the new load does not wait on the
    // hung one.
    EndHungProcess();
    webkit_web_view_load_uri(view_, engineUri.c_str());
    return kOk;
}

Result WebkitView::NavigateWithHeaders(const std::string& uri, const Headers& headers) {
    if (Closed()) return kAborted;
    const std::string engineUri = ToEngineUri(uri);
    WebKitURIRequest* request = webkit_uri_request_new(engineUri.c_str());
    SoupMessageHeaders* requestHeaders = webkit_uri_request_get_http_headers(request);
    // Without a header object the headers cannot be carried, so nothing is loaded and nothing is
    // noted.
    if (!requestHeaders) {
        g_object_unref(request);
        return kInvalidArgument;
    }
    // Replace keeps one value per name, so a later duplicate in headers wins.
    for (const auto& [name, value] : headers) soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
    NoteHostNavigation(engineUri.c_str());
    EndHungProcess();
    webkit_web_view_load_request(view_, request);
    g_object_unref(request);
    return kOk;
}

void WebkitView::GoBack() {
    if (Closed()) return;
    // The item about to be visited is noted, so this history step counts as the host's own.
    if (WebKitBackForwardListItem* item = webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view_)))
        NoteHostNavigation(webkit_back_forward_list_item_get_uri(item));
    EndHungProcess();
    webkit_web_view_go_back(view_);
}

void WebkitView::GoForward() {
    if (Closed()) return;
    if (WebKitBackForwardListItem* item =
            webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(view_)))
        NoteHostNavigation(webkit_back_forward_list_item_get_uri(item));
    EndHungProcess();
    webkit_web_view_go_forward(view_);
}

void WebkitView::EndHungProcess() {
    if (!webkit_web_view_get_is_web_process_responsive(view_)) webkit_web_view_terminate_web_process(view_);
}

void WebkitView::Reload() {
    if (Closed()) return;
    NoteHostNavigation(webkit_web_view_get_uri(view_));
    EndHungProcess();
    webkit_web_view_reload(view_);
}

void WebkitView::Stop() {
    if (Closed()) return;
    // Keeps OnLoadFailed from announcing the load the host stopped; reset when the next load
    // starts.
    stopRequested_ = true;
    webkit_web_view_stop_loading(view_);
}

std::string WebkitView::Source() const {
    const char* uri = webkit_web_view_get_uri(view_);
    // Before any load WebKit reports no address, which gives an empty string.
    return uri ? FromEngineUri(uri) : std::string();
}

std::string WebkitView::DocumentTitle() const {
    const char* title = webkit_web_view_get_title(view_);
    return title ? title : "";
}

bool WebkitView::CanGoBack() const { return webkit_web_view_can_go_back(view_); }
bool WebkitView::CanGoForward() const { return webkit_web_view_can_go_forward(view_); }

std::optional<bool> WebkitView::IsDocumentPlayingAudio() const { return webkit_web_view_is_playing_audio(view_); }

std::string WebkitView::LookUpFaviconUri() const {
    // No favicon on the view means no lookup. Otherwise the session's favicon database gives the
    // icon address for the current page.
    if (!webkit_web_view_get_favicon(view_)) return {};
    const char* page = webkit_web_view_get_uri(view_);
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session_);
    WebKitFaviconDatabase* icons = manager ? webkit_website_data_manager_get_favicon_database(manager) : nullptr;
    if (!page || !icons) return {};
    gchar* uri = webkit_favicon_database_get_favicon_uri(icons, page);
    std::string out = uri ? FromEngineUri(uri) : std::string();
    g_free(uri);
    return out;
}

void WebkitView::ExecuteScript(const std::string& script, std::function<void(Result, std::string)> done) {
    // A closed view starts nothing and never calls done.
    if (Closed()) return;
    struct Pending {
        GCancellable* cancellable;
        std::function<void(Result, std::string)> done;
    };
    // Pending holds its own cancellable reference, so the callback can test cancellation even
    // after the destructor released the view's.
    auto* pending = new Pending{G_CANCELLABLE(g_object_ref(cancellable_)), std::move(done)};
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // The view went while the script ran: its owner may be gone too.
            const bool viewGone = g_cancellable_is_cancelled(pending->cancellable);
            g_object_unref(pending->cancellable);
            // Example: "1+1" yields "2". An undefined or null result yields "null", and an error
            // yields an empty string with kFail.
            std::string json = "null";
            if (value && !jsc_value_is_undefined(value)) {
                char* text = jsc_value_to_json(value, 0);
                if (text) json = text;
                g_free(text);
            }
            if (value) g_object_unref(value);
            const Result code = error ? kFail : kOk;
            if (error) {
                json.clear();
                g_error_free(error);
            }
            if (!viewGone && pending->done) pending->done(code, json);
        },
        pending);
}

void WebkitView::SetRequestRules(const nlohmann::json& settings) {
    if (Closed()) return;
    if (auto* rules = RequestRulesHost::ForContext(webkit_web_view_get_context(view_))) rules->SetRules(view_, settings);
}

void WebkitView::AddScriptToExecuteOnDocumentCreated(const std::string& script,
                                                     std::function<void(Result, std::string)> done) {
    if (Closed()) return;
    WebKitUserScript* userScript = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, userScript);
    // Ids come from a per-view counter as decimal text ("0", "1", …) and are not reused while the
    // view lives.
    const std::string id = std::to_string(nextScriptId_++);
    documentScripts_[id] = userScript;
    // done runs later, not inside this call, and only while the view is still open.
    RunLater(alive_, [id, done = std::move(done)] {
        if (done) done(kOk, id);
    });
}

void WebkitView::RemoveScriptToExecuteOnDocumentCreated(const std::string& id) {
    auto found = documentScripts_.find(id);
    // An unknown or already removed id is ignored.
    if (found == documentScripts_.end()) return;
    webkit_user_content_manager_remove_script(contentManager_, found->second);
    webkit_user_script_unref(found->second);
    documentScripts_.erase(found);
}

Result WebkitView::AddWebResourceRequestedFilter(const RequestFilter& filter) {
    // Duplicates are kept; removal takes out only the first equal filter.
    filters_.push_back(filter);
    return kOk;
}

Result WebkitView::RemoveWebResourceRequestedFilter(const RequestFilter& filter) {
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
        if (*it == filter) {
            filters_.erase(it);
            return kOk;
        }
    }
    return kInvalidArgument;
}

void WebkitView::PostWebMessageAsJson(const std::string& json) {
    if (Closed() || !options_.webMessages) return;
    // Delivered through a script with no completion; Close's cancel abandons it if still pending.
    std::string script = DeliveryScript(json);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        cancellable_, nullptr, nullptr);
}

void WebkitView::HandleSchemeRequest(WebKitURISchemeRequest* request) {
    SchemeRequest wrapped(request, FromEngineUri(webkit_uri_scheme_request_get_uri(request)));
    // The delegate sees the request only if the view is open and a filter covers its address and
    // context; otherwise it ends as 404.
    if (!Closed() && FiltersCover(filters_, wrapped.Uri(), wrapped.Context())) delegate_->WebResourceRequested(wrapped);
    if (!wrapped.Responded()) wrapped.Respond(404, "Not Found", {}, {});
}

void WebkitView::RaiseDownloadStarting(DownloadStartingArgs& args) {
    // A closed view has nobody to decide on the download, so it is cancelled.
    if (Closed()) {
        args.cancel = true;
        return;
    }
    delegate_->DownloadStarting(args);
}

NavigationStartingArgs WebkitView::ArgsFor(const std::string& uri, WebKitURIRequest* request) const {
    NavigationStartingArgs args;
    args.uri = uri;
    // Newest actions are searched first, so for an address seen twice the latest action supplies
    // the flags. With no match the args keep their defaults.
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
        if (it->uri != uri) continue;
        args.isUserInitiated = it->userInitiated;
        args.isRedirect = it->redirect;
        args.kind = it->kind;
        break;
    }
    // Request headers are read only at the response stage; commit- and failure-stage callers pass
    // null.
    if (request) args.requestHeaders = ReadHeaders(webkit_uri_request_get_http_headers(request));
    return args;
}

bool WebkitView::DecideNavigationAction(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(request);
    // Host-pages-only views ignore every navigation the host did not ask for, links and redirects
    // included. TRUE tells WebKit it is decided.
    if (options_.hostPagesOnly && !hostNavigations_.contains(FromEngineUri(uri))) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    // A link to the internal https form is not translated here, where a frame cannot be told
    // from the main frame: its request is refused in the web process, and only the main
    // frame's failed load takes the tab to the internal page (OnLoadFailed).
    const bool userGesture = webkit_navigation_action_is_user_gesture(action);
    const std::string scheme = SchemeOf(uri);
    // Example: "mailto:x@y" has scheme "mailto", which is not in the list, so it is ignored here
    // and offered to the host.
    if (!EngineLoadsScheme(scheme)) {
        // An app link: it never loads here, and the host decides whether to hand it on.
        webkit_policy_decision_ignore(decision);
        LaunchingExternalUriSchemeArgs args;
        args.uri = uri;
        // An address the customer typed is theirs as much as a click.
        auto typed = hostNavigations_.find(uri);
        args.isUserInitiated = userGesture || typed != hostNavigations_.end();
        // The noted address is used up, so a later page navigation to it is not taken as the
        // host's.
        if (typed != hostNavigations_.end()) hostNavigations_.erase(typed);
        args.initiatingOrigin = FromEngineUri(Source());
        delegate_->LaunchingExternalUriScheme(args);
        return true;
    }
    ActionInfo info;
    info.uri = FromEngineUri(uri);
    auto host = hostNavigations_.find(info.uri);
    info.userInitiated = userGesture || host != hostNavigations_.end();
    if (host != hostNavigations_.end()) hostNavigations_.erase(host);
    // Back/forward, reload and resubmission map to their kinds; anything else is a new document.
    info.redirect = webkit_navigation_action_is_redirect(action);
    switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: info.kind = NavigationKind::BackOrForward; break;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: info.kind = NavigationKind::Reload; break;
        default: info.kind = NavigationKind::NewDocument;
    }
    // A redirect keeps what started the navigation.
    if (info.redirect && !actions_.empty()) {
        // Example: a click leads to a server redirect. The redirect has no gesture, but it
        // inherits userInitiated true and NewDocument from the click.
        info.userInitiated = info.userInitiated || actions_.back().userInitiated;
        info.kind = actions_.back().kind;
    }
    // At most 16 actions are remembered; the oldest is dropped first.
    if (actions_.size() >= kRememberedActions) actions_.pop_front();
    actions_.push_back(info);
    // FALSE leaves the decision to WebKit, which uses it. DecideHeldNavigation applies the same by
    // using the decision explicitly.
    return false;
}

void WebkitView::DecideHeldNavigation(WebKitPolicyDecision* decision) {
    if (Closed()) {
        // A popup whose view already closed must not load; ignoring answers the held decision.
        webkit_policy_decision_ignore(decision);
        return;
    }
    if (!DecideNavigationAction(decision)) webkit_policy_decision_use(decision);
}

bool WebkitView::DecideResponse(WebKitResponsePolicyDecision* response) {
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    // Only this stage can tell a main document from a frame's, so it decides NavigationStarting
    // against FrameNavigationStarting.
    const bool mainDocument = webkit_response_policy_decision_is_main_frame_main_resource(response);
    NavigationStartingArgs args = ArgsFor(FromEngineUri(webkit_uri_request_get_uri(request)), request);
    // Taken before the delegate call, which may destroy the view; afterwards only the decision is
    // touched if it expired.
    std::weak_ptr<int> alive = alive_;
    // Only here can WebKit tell the top-level document from a frame's.
    if (mainDocument) {
        // Set before the delegate runs, so the commit and failure handlers do not announce this
        // navigation a second time.
        responseSeen_ = true;
        delegate_->NavigationStarting(args);
    } else {
        delegate_->FrameNavigationStarting(args);
    }
    auto* decision = WEBKIT_POLICY_DECISION(response);
    if (alive.expired() || args.cancel) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    WebKitURIResponse* uriResponse = webkit_response_policy_decision_get_response(response);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(uriResponse);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    // Example: "  Attachment; filename=a.pdf" is trimmed and lowercased, then starts with
    // "attachment" and is downloaded; "inline" is not.
    const bool attachment = disposition && app::StartsWith(app::ToLowerAscii(app::Trim(disposition)), "attachment");
    // Forced downloads reach the session's download-started signal, where WebkitDownload::Track
    // takes them over.
    if (attachment || !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return true;
    }
    return false;
}

gboolean WebkitView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    // The navigation stage returns its verdict as this handler's result.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return self->DecideNavigationAction(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return self->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    return FALSE;
}

std::string WebkitView::AddressAsked(const std::string& reported) const {
    // A main document the web process refused (a link, a redirect or a form leading to a
    // blocked host) commits an empty page in its place, or fails without an address: the
    // address asked for is the last one the navigation stage saw.
    static const std::string kBlank = "about:blank";
    if ((reported.empty() || reported == kBlank) && !actions_.empty() && actions_.back().uri != kBlank)
        return actions_.back().uri;
    return reported;
}

void WebkitView::RaiseSourceChangedIfMoved(bool isNewDocument) {
    const std::string source = Source();
    // A new document always raises, even at the same address, as on reload. Otherwise it raises
    // only when the address moved.
    if (!isNewDocument && source == reportedSource_) return;
    reportedSource_ = source;
    delegate_->SourceChanged(SourceChangedArgs{isNewDocument});
}

void WebkitView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            // WebKit's own error page for the load that just failed: not a navigation.
            self->errorPageLoad_ = self->errorPageNext_;
            self->errorPageNext_ = false;
            self->loadActive_ = true;
            self->committed_ = false;
            self->responseSeen_ = false;
            self->loadFailed_ = false;
            // Every per-load flag restarts here; the handlers below read them only for the current
            // load.
            self->stopRequested_ = false;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            self->committed_ = true;
            std::weak_ptr<int> alive = self->alive_;
            // A page restored from the back/forward cache has no response stage; the host
            // still sees it start, and a verdict against it leads elsewhere.
            if (!self->responseSeen_ && !self->errorPageLoad_) {
                self->responseSeen_ = true;
                NavigationStartingArgs args = self->ArgsFor(self->AddressAsked(self->Source()), nullptr);
                self->delegate_->NavigationStarting(args);
                // If the delegate destroyed the view, nothing of self may be touched.
                if (alive.expired()) return;
                // Stopping here makes the cancelled page end without completing normally.
                if (args.cancel) webkit_web_view_stop_loading(self->view_);
            }
            self->RaiseSourceChangedIfMoved(true);
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            self->loadActive_ = false;
            // A failed load was already reported by OnLoadFailed, and an error page is not a
            // navigation, so neither completes here.
            if (!self->loadFailed_ && !self->errorPageLoad_)
                self->delegate_->NavigationCompleted(NavigationCompletedArgs{true, 0});
            self->errorPageLoad_ = false;
            break;
        default: break;
    }
}

gboolean WebkitView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* failingUri, GError* error,
                                  gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    self->loadFailed_ = true;
    int32_t code = WebErrorOf(error);
    // Cancels and views without the built-in error page stay quiet. Returning TRUE then keeps
    // WebKit from showing its error page.
    bool quiet = code == kWebErrorOperationCanceled || !self->settings_.builtInErrorPage;
    std::weak_ptr<int> alive = self->alive_;
    // Refused before any response (a blocked host refused at request level, or no
    // connection): the host has not seen this navigation start, so it sees it now.
    if (!self->responseSeen_ && !self->stopRequested_) {
        NavigationStartingArgs args = self->ArgsFor(self->AddressAsked(failingUri ? FromEngineUri(failingUri) : ""), nullptr);
        self->delegate_->NavigationStarting(args);
        if (alive.expired()) return TRUE;
        if (args.cancel) {
            // A verdict against the navigation turns the failure into a quiet cancel.
            code = kWebErrorOperationCanceled;
            quiet = true;
        } else if (const std::string internal = ToEngineUri(args.uri); internal != args.uri) {
            // The internal https form asked for by this view's own main frame: the same page
            // under the scheme that can serve it.
            RunLater(alive, [self, uri = args.uri] { self->Navigate(uri); });
            code = kWebErrorOperationCanceled;
            quiet = true;
        }
    }
    // The next load start will be WebKit's error page for this failure, which must not be reported
    // as a navigation.
    self->errorPageNext_ = !quiet;
    self->delegate_->NavigationCompleted(NavigationCompletedArgs{false, code});
    return quiet;
}

GtkWidget* WebkitView::OnCreate(WebKitWebView* webView, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    WebkitNewWindowArgs args(webView);
    args.uri = FromEngineUri(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    args.isUserInitiated = webkit_navigation_action_is_user_gesture(action);
    self->delegate_->NewWindowRequested(args);
    // Null tells WebKit to open no window when the host never asked for a deferral.
    if (!args.deferral) return nullptr;
    // A host that handled the request itself gets the popup discarded at once.
    if (args.handled) args.deferral->Complete(nullptr);
    // Refused already: no window. Otherwise the held-back engine view is the new window.
    return args.deferral->Completed() ? nullptr : GTK_WIDGET(args.deferral->Popup());
}

gboolean WebkitView::OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    PermissionRequestedArgs args;
    args.uri = self->Source();
    args.kind = KindOf(request);
    self->delegate_->PermissionRequested(args);
    // Only a denial is applied here; any other state returns FALSE and leaves the request to
    // WebKit's default handling.
    if (args.state != PermissionState::Deny) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean WebkitView::OnKeyPressed(GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType state,
                                  gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    VirtualKey key = VirtualKeyFromKeyval(keyval);
    // The keyval names no virtual key, so the physical key is looked up on the first layout
    // instead.
    if (key == 0) {
        // Another layout (Arabic, Russian…) or a shifted symbol: the key's place on the
        // first layout names it, as the key codes of the accelerator table do.
        GdkKeymapKey* keys = nullptr;
        guint* keyvals = nullptr;
        int count = 0;
        if (gdk_display_map_keycode(gtk_widget_get_display(GTK_WIDGET(self->view_)), keycode, &keys, &keyvals,
                                    &count)) {
            // Group 0 level 0 is the key's unshifted symbol on the first layout. With a layout
            // where Shift+1 gives '!', the keyval '1' names it.
            for (int i = 0; i < count && key == 0; ++i)
                if (keys[i].group == 0 && keys[i].level == 0) key = VirtualKeyFromKeyval(keyvals[i]);
            g_free(keys);
            g_free(keyvals);
        }
    }
    if (key == 0) return FALSE;
    AcceleratorKeyPressedArgs args;
    args.virtualKey = key;
    args.modifiers.ctrl = (state & GDK_CONTROL_MASK) != 0;
    args.modifiers.shift = (state & GDK_SHIFT_MASK) != 0;
    args.modifiers.alt = (state & GDK_ALT_MASK) != 0;
    // Alt combinations and F10 are system keys; everything else is a plain key down.
    args.kind = args.modifiers.alt || key == kVkF10 ? KeyEventKind::SystemKeyDown : KeyEventKind::KeyDown;
    // The press is a repeat when the keycode is already held. Holding A gives a first press with
    // isRepeat false and false-to-true after that, until OnKeyReleased erases it.
    args.isRepeat = !self->pressedKeys_.insert(keycode).second;
    self->delegate_->AcceleratorKeyPressed(args);
    // In the capture phase TRUE stops the key before WebKit and the page see it.
    return args.handled;
}

void WebkitView::OnKeyReleased(GtkEventControllerKey*, guint, guint keycode, GdkModifierType, gpointer data) {
    static_cast<WebkitView*>(data)->pressedKeys_.erase(keycode);
}

void WebkitView::OnScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<WebkitView*>(data);
    // Only string messages are passed on, as the bridge script posts text; anything else is
    // dropped.
    if (self->Closed() || !self->options_.webMessages || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string json = text ? text : "";
    g_free(text);
    // The page's current address, in host form, is reported as the sender.
    self->delegate_->WebMessageReceived(self->Source(), json);
}

}  // namespace engine::webkit
