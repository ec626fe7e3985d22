#pragma once

#include <webkit/webkit.h>

#include <string>

#include "engine/events.h"

namespace engine::webkit {

// WebKit wants the new window's engine view at once, while the host makes its view
// later. So the engine view is made at once, related to the opener, its first load is
// held back, and the host's view is later built around it (ViewOptions::newWindow).
// Completing with that view lets the load go on; refusing, or dropping the deferral,
// discards it. UI thread only.
class WebkitNewWindowDeferral : public NewWindowDeferral {
public:
    WebkitNewWindowDeferral(std::string uri, bool userInitiated, WebKitWebView* opener);
    ~WebkitNewWindowDeferral() override;

    const std::string& Uri() const override { return uri_; }
    bool IsUserInitiated() const override { return userInitiated_; }
    void Complete(View* view) override;

    bool Completed() const { return completed_; }
    // The engine view for the "create" signal to return; owned by the deferral.
    WebKitWebView* Popup() const { return popup_; }
    // For the view built around the popup: a new reference, or null once taken or completed.
    WebKitWebView* TakePopup();

private:
    static gboolean HoldFirstLoad(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    void StopHolding();

    std::string uri_;
    bool userInitiated_;
    WebKitWebView* popup_ = nullptr;
    WebKitPolicyDecision* held_ = nullptr;
    bool taken_ = false;
    bool completed_ = false;
};

}  // namespace engine::webkit
