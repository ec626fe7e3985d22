#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/webkit/webkit_profile.h"

namespace engine::webkit {

// One WebKitWebView in the window's canvas. UI thread only. After Close (or destruction)
// no signal reaches the delegate and no completion runs: handlers are disconnected, the
// view's cancellable is cancelled and its alive token dropped.
class WebkitView : public View {
public:
    // `lockdown` is the environment's switch (Environment::SetLockdown).
    WebkitView(WebKitWebContext* context, std::shared_ptr<const SessionSlot> session, GtkWidget* canvas, const ViewOptions& options,
               ViewDelegate* delegate, std::shared_ptr<const bool> lockdown);
    ~WebkitView() override;

    void ApplySettings(const ViewSettings& settings) override;
    Result SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) override;
    void SetRequestRules(const nlohmann::json& settings) override;
    void SetBounds(const os::Rect& bounds) override;
    void SetVisible(bool visible) override;
    void BringToFront() override;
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
    bool ContainsFullScreenElement() const override { return fullScreen_; }
    std::optional<bool> IsDocumentPlayingAudio() const override;
    // The icon's address as it was when the page's icon last changed (the database is
    // keyed by page address, which a page may change without a new icon).
    std::string FaviconUri() const override { return faviconUri_; }

    void ExecuteScript(const std::string& script, std::function<void(Result, std::string)> done) override;
    void AddScriptToExecuteOnDocumentCreated(const std::string& script,
                                             std::function<void(Result, std::string)> done) override;
    void RemoveScriptToExecuteOnDocumentCreated(const std::string& id) override;

    Result AddWebResourceRequestedFilter(const RequestFilter& filter) override;
    Result RemoveWebResourceRequestedFilter(const RequestFilter& filter) override;
    void PostWebMessageAsJson(const std::string& json) override;
    Profile* GetProfile() override { return &profile_; }

    // For the environment and the backend's own parts.
    static WebkitView* FromWebView(WebKitWebView* view);
    WebKitWebView* WebView() const { return view_; }
    void HandleSchemeRequest(WebKitURISchemeRequest* request);
    void RaiseDownloadStarting(DownloadStartingArgs& args);
    // A popup's first load, held until the host's view existed: decide it now.
    void DecideHeldNavigation(WebKitPolicyDecision* decision);

private:
    // What the navigation-action stage knew about a load, for the response stage.
    struct ActionInfo {
        std::string uri;
        bool userInitiated = false;
        bool redirect = false;
        NavigationKind kind = NavigationKind::NewDocument;
    };

    void Connect();
    void EmptyKeptPage();
    void RefuseDrops();
    bool LockedDown() const { return lockdown_ && *lockdown_; }
    bool DecideNavigationAction(WebKitPolicyDecision* decision);
    bool DecideResponse(WebKitResponsePolicyDecision* decision);
    NavigationStartingArgs ArgsFor(const std::string& uri, WebKitURIRequest* request) const;
    // A hung web process never takes a navigation in: it is ended first, and the
    // navigation starts a new one.
    void EndHungProcess();
    void NoteHostNavigation(const char* engineUri);
    void RaiseSourceChangedIfMoved(bool isNewDocument);
    // The address a commit or failure without a response stands for.
    std::string AddressAsked(const std::string& reported) const;
    bool Closed() const { return !canvas_; }
    std::string LookUpFaviconUri() const;

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void OnScriptMessage(WebKitUserContentManager*, JSCValue*, gpointer);
    static gboolean OnPermission(WebKitWebView*, WebKitPermissionRequest*, gpointer);
    static gboolean OnKeyPressed(GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType, gpointer);
    static void OnKeyReleased(GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType, gpointer);

    WebKitNetworkSession* session_;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* contentManager_ = nullptr;
    GtkEventController* keys_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    GtkWidget* canvas_ = nullptr;
    ViewOptions options_;
    ViewSettings settings_;
    ViewDelegate* delegate_;
    std::shared_ptr<const bool> lockdown_;
    std::vector<RequestFilter> filters_;
    std::map<std::string, WebKitUserScript*> documentScripts_;
    int nextScriptId_ = 1;
    std::deque<ActionInfo> actions_;
    std::multiset<std::string> hostNavigations_;
    std::set<guint> pressedKeys_;
    std::string reportedSource_;
    std::string faviconUri_;
    bool loadActive_ = false;
    bool committed_ = false;
    bool responseSeen_ = false;
    bool loadFailed_ = false;
    bool stopRequested_ = false;
    bool errorPageNext_ = false;
    bool errorPageLoad_ = false;
    bool fullScreen_ = false;
    bool wasFullScreen_ = false;
    // Deferred work of this view holds it weakly; it goes at Close.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    WebkitProfile profile_;
};

}  // namespace engine::webkit
