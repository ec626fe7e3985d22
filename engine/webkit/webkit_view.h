#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine::webkit {

class WebkitView : public View {
public:
    WebkitView(WebKitWebContext* context, WebKitNetworkSession* session, GtkWidget* canvas,
               const ViewOptions& options, ViewDelegate* delegate);
    ~WebkitView() override;

    void Navigate(const std::string& uri) override;
    std::string Source() const override;
    std::string DocumentTitle() const override;
    void PostWebMessageAsJson(const std::string& json) override;
    void ExecuteScript(const std::string& script, std::function<void(Result, std::string)> done) override;
    void AddWebResourceRequestedFilter(const std::string& uriPrefix) override;
    void SetRequestRules(const nlohmann::json& settings) override;
    void SetBounds(const os::Rect& bounds) override;
    void SetVisible(bool visible) override;
    void Focus() override;
    void SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) override;
    void Close() override;

    // Called by the environment's scheme handler for a request this view made.
    void HandleSchemeRequest(WebKitURISchemeRequest* request);
    static WebkitView* FromWebView(WebKitWebView* view);

private:
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void OnScriptMessage(WebKitUserContentManager*, JSCValue*, gpointer);

    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* contentManager_ = nullptr;
    GtkWidget* canvas_ = nullptr;
    ViewOptions options_;
    ViewDelegate* delegate_;
    std::vector<std::string> filters_;
    bool loadFailed_ = false;
};

}  // namespace engine::webkit
