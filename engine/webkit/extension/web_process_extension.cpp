#include <libsoup/soup.h>
#include <webkit/webkit-web-process-extension.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/request_decision.h"
#include "engine/rules_file.h"
#include "engine/webkit/extension/rules_messages.h"
#include "policy/safe_search.h"

// Runs inside every web process, on its main thread: refuses requests and marks YouTube
// requests before they leave, with the rules of the page's own view.
namespace {

const char* const kPageRulesKey = "vandrel-rules";
const char* const kMediaSignHeader = "Icy-MetaData";  // sent by the engine's media source

using Rules = std::shared_ptr<const engine::RulesFile>;

// One mapping per file, shared by the pages of this process.
std::map<std::string, std::weak_ptr<const engine::RulesFile>>& Mapped() {
    static auto* mapped = new std::map<std::string, std::weak_ptr<const engine::RulesFile>>;
    return *mapped;
}

// Rules announced at start for pages not created yet.
std::unordered_map<guint64, Rules>& Waiting() {
    static auto* waiting = new std::unordered_map<guint64, Rules>;
    return *waiting;
}

// The rules every view had when this process started, when they all had the same: a page
// that moved here from another process carries an id the browser could not announce.
Rules& Common() {
    static auto* common = new Rules;
    return *common;
}

Rules Map(const std::string& path, guint64 checksum) {
    auto it = Mapped().find(path);
    if (it != Mapped().end())
        if (Rules held = it->second.lock(); held && held->image().checksum() == checksum) return held;
    Rules rules = engine::RulesFile::Map(path, checksum);
    if (rules) Mapped()[path] = rules;
    return rules;
}

// Rules that cannot be read leave the page with none: it refuses everything outside.
void SetPageRules(WebKitWebPage* page, Rules rules) {
    g_object_set_data_full(G_OBJECT(page), kPageRulesKey, new Rules(std::move(rules)),
                           [](gpointer held) { delete static_cast<Rules*>(held); });
}

const policy::PolicyImage* PageRules(WebKitWebPage* page) {
    auto* held = static_cast<Rules*>(g_object_get_data(G_OBJECT(page), kPageRulesKey));
    return held && *held ? &(*held)->image() : nullptr;
}

void ApplyRulesMessage(WebKitWebPage* page, GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(engine::webkit::kRulesType))) {
        SetPageRules(page, nullptr);
        return;
    }
    const char* path = nullptr;
    guint64 checksum = 0;
    g_variant_get(parameters, "(&st)", &path, &checksum);
    SetPageRules(page, Map(path, checksum));
}

gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirect, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const bool media = headers && soup_message_headers_get_one(headers, kMediaSignHeader);
    // WebKit names the main document only at the response stage, after the server has seen
    // the request. Here, the page's address is the one its main frame is loading: WebKit sets
    // it as the provisional load starts, before the document's first request is sent (typed,
    // link, form, script, back/forward alike), and a navigation redirected to another site
    // starts over in a fresh process with the new address. A redirect kept in this process
    // moves the page's address only after its request was sent, so that request comes with
    // the redirected response of the address the page still has. A frame's document or a
    // subresource never carries the page's address, unless it is the very same address, whose
    // verdict is then the page's own.
    const char* pageUri = webkit_web_page_get_uri(page);
    const char* redirectedFrom = redirect ? webkit_uri_response_get_uri(redirect) : nullptr;
    const bool mainDocument =
        engine::IsMainDocumentRequest(uri ? uri : "", pageUri ? pageUri : "", redirectedFrom ? redirectedFrom : "");
    const engine::RequestVerdict verdict = engine::DecideRequest(uri ? uri : "", PageRules(page), media, mainDocument);
    if (verdict.refuse) return TRUE;
    if (verdict.restrictYouTube) {
        // A YouTube request that cannot carry the header does not go out.
        if (!headers) return TRUE;
        soup_message_headers_replace(headers, std::string(policy::kYouTubeRestrictHeader).c_str(),
                                     std::string(policy::kYouTubeRestrictValue).c_str());
    }
    return FALSE;
}

// WebSocket handshakes leave from the network process without passing send-request, so
// each frame's WebSocket constructor asks the same decision first. Page script cannot
// reach the unguarded constructor through the prototype either.
// The address is resolved once, with the constructors captured here, and the one that was
// judged is the one connected to.
const char* const kWebSocketGuard = R"JS((function (refused) {
  const Native = WebSocket;
  const NativeURL = URL;
  const Guarded = function WebSocket(url, protocols) {
    if (!new.target) return Native(url, protocols);
    const target = new NativeURL(String(url), document.baseURI).href;
    if (refused(target)) throw new DOMException("Blocked", "SecurityError");
    return arguments.length > 1 ? new Native(target, protocols) : new Native(target);
  };
  Guarded.prototype = Native.prototype;
  for (const name of ["CONNECTING", "OPEN", "CLOSING", "CLOSED"])
    Object.defineProperty(Guarded, name, {value: Native[name], enumerable: true});
  Object.defineProperty(Native.prototype, "constructor", {value: Guarded, writable: true, configurable: true});
  Object.defineProperty(globalThis, "WebSocket", {value: Guarded, writable: true, configurable: true});
}))JS";

gboolean WebSocketRefused(const char* url, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    const bool refused = engine::DecideRequest(url ? url : "", page ? PageRules(page) : nullptr, false).refuse;
    if (page) g_object_unref(page);
    return refused;
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    auto* pageRef = g_new0(GWeakRef, 1);
    g_weak_ref_init(pageRef, page);
    JSCValue* check = jsc_value_new_function(
        context, nullptr, G_CALLBACK(WebSocketRefused), pageRef,
        [](gpointer ref) {
            g_weak_ref_clear(static_cast<GWeakRef*>(ref));
            g_free(ref);
        },
        G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
    JSCValue* guard = jsc_context_evaluate(context, kWebSocketGuard, -1);
    if (guard && jsc_value_is_function(guard)) {
        JSCValue* result = jsc_value_function_call(guard, JSC_TYPE_VALUE, check, G_TYPE_NONE);
        if (result) g_object_unref(result);
    }
    if (guard) g_object_unref(guard);
    g_object_unref(check);
    g_object_unref(context);
}

gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), engine::webkit::kRulesMessage) != 0) return FALSE;
    ApplyRulesMessage(page, webkit_user_message_get_parameters(message));
    return TRUE;
}

void OnPageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
    auto it = Waiting().find(webkit_web_page_get_id(page));
    if (it != Waiting().end()) {
        SetPageRules(page, it->second);
        Waiting().erase(it);
        return;
    }
    // Not announced at start: ask the view; until it answers, the rules all views shared,
    // else none, so that everything outside is refused.
    SetPageRules(page, Common());
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(engine::webkit::kRulesRequestMessage, nullptr), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            WebKitUserMessage* reply =
                webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
            if (!reply) return;
            if (g_strcmp0(webkit_user_message_get_name(reply), engine::webkit::kRulesMessage) == 0)
                ApplyRulesMessage(WEBKIT_WEB_PAGE(source), webkit_user_message_get_parameters(reply));
            g_object_unref(reply);
        },
        nullptr);
}

gboolean OnExtensionMessage(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), engine::webkit::kCommonRulesMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    Rules common;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(engine::webkit::kRulesType))) {
        const char* path = nullptr;
        guint64 checksum = 0;
        g_variant_get(parameters, "(&st)", &path, &checksum);
        if (*path) common = Map(path, checksum);
    }
    Common() = std::move(common);
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* data) {
    auto* announced = const_cast<GVariant*>(data);
    if (announced && g_variant_is_of_type(announced, G_VARIANT_TYPE(engine::webkit::kInitialRulesType))) {
        GVariantIter* pages = nullptr;
        const char* commonPath = nullptr;
        guint64 commonChecksum = 0;
        g_variant_get(announced, "(a(tst)&st)", &pages, &commonPath, &commonChecksum);
        guint64 page = 0;
        const char* path = nullptr;
        guint64 checksum = 0;
        while (g_variant_iter_next(pages, "(t&st)", &page, &path, &checksum)) Waiting()[page] = Map(path, checksum);
        g_variant_iter_free(pages);
        if (*commonPath) Common() = Map(commonPath, commonChecksum);
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
    g_signal_connect(extension, "user-message-received", G_CALLBACK(OnExtensionMessage), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                     nullptr);
}
