/*
 * Pop-up windows are deferred here. The constructor makes an engine view related to the opener and
 * hooks HoldFirstLoad, which keeps back that view's first navigation decision. A host view built
 * around the popup gets its own reference through TakePopup. Complete, called by the host or by
 * the destructor, unhooks the hold. It then either hands the held decision to that view or ignores
 * it and stops the popup.
 */
#include "engine/webkit/webkit_new_window.h"

#include "engine/webkit/webkit_view.h"

namespace engine::webkit {

WebkitNewWindowDeferral::WebkitNewWindowDeferral(std::string uri, bool userInitiated, WebKitWebView* opener)
    : uri_(std::move(uri)), userInitiated_(userInitiated) {
    WebKitSettings* settings = webkit_settings_new();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    popup_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings", settings,
                                          "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    // Sinks the floating reference, so popup_ is owned by the deferral until the destructor's
    // unref.
    g_object_ref_sink(popup_);
    g_signal_connect(popup_, "decide-policy", G_CALLBACK(HoldFirstLoad), this);
}

WebkitNewWindowDeferral::~WebkitNewWindowDeferral() {
    // Completing with null ignores any held decision, so a deferral that is dropped unanswered
    // never leaves WebKit waiting on it.
    Complete(nullptr);
    g_object_unref(popup_);
}

WebKitWebView* WebkitNewWindowDeferral::TakePopup() {
    if (taken_ || completed_) return nullptr;
    taken_ = true;
    return WEBKIT_WEB_VIEW(g_object_ref(popup_));
}

gboolean WebkitNewWindowDeferral::HoldFirstLoad(WebKitWebView*, WebKitPolicyDecision* decision,
                                                WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebkitNewWindowDeferral*>(data);
    // Only the first navigation decision is held. Later ones and other decision types return FALSE
    // to WebKit's default handling. Returning TRUE promises an answer later.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || self->held_) return FALSE;
    self->held_ = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    return TRUE;
}

void WebkitNewWindowDeferral::StopHolding() { g_signal_handlers_disconnect_by_data(popup_, this); }

void WebkitNewWindowDeferral::Complete(View* view) {
    if (completed_) return;
    completed_ = true;
    StopHolding();
    WebKitPolicyDecision* held = held_;
    held_ = nullptr;
    auto* webkitView = dynamic_cast<WebkitView*>(view);
    // The load resumes only in the view that took this very popup; null or any other view discards
    // it.
    if (webkitView && taken_ && webkitView->WebView() == popup_) {
        if (held) webkitView->DecideHeldNavigation(held);
    } else {
        if (held) webkit_policy_decision_ignore(held);
        // Never shown: stop whatever the page started in it.
        if (!taken_) webkit_web_view_stop_loading(popup_);
    }
    if (held) g_object_unref(held);
}

}  // namespace engine::webkit
