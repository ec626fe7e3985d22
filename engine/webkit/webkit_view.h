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

    void ApplySettings(const ViewSettings& settings) override;
    Result SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) override;
    void SetBounds(const os::Rect& bounds) override;
    void SetVisible(bool visible) override;
    void Focus() override;
    void Close() override;
    Result Navigate(const std::string& uri) override;
    Result NavigateWithHeaders(const std::string& uri, const Headers& headers) override;
    void GoBack() override;
    void GoForward() override;
    void Reload() override;
    void Stop() override;
    std::string Source() const override;
    std::string DocumentTitle() const override;
    bool CanGoBack() const override;
    bool CanGoForward() const override;
    bool ContainsFullScreenElement() const override { return false; }
    std::optional<bool> IsDocumentPlayingAudio() const override { return std::nullopt; }
    std::string FaviconUri() const override { return {}; }
    void ExecuteScript(const std::string& script, std::function<void(Result, std::string)> done) override;
    void AddScriptToExecuteOnDocumentCreated(const std::string&, std::function<void(Result, std::string)> done) override {
        if (done) done(kNoInterface, {});
    }
    void RemoveScriptToExecuteOnDocumentCreated(const std::string&) override {}
    Result AddWebResourceRequestedFilter(const RequestFilter& filter) override;
    Result RemoveWebResourceRequestedFilter(const RequestFilter&) override { return kNoInterface; }
    void PostWebMessageAsJson(const std::string& json) override;
    Profile* GetProfile() override { return nullptr; }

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
    ViewSettings options_settings_;
    ViewDelegate* delegate_;
    std::vector<RequestFilter> filters_;
    bool loadFailed_ = false;
};

}  // namespace engine::webkit
