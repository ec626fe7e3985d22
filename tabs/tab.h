#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/thread_check.h"
#include "engine/engine.h"
#include "os/geometry.h"
#include "policy/compiled_policy.h"
#include "tabs/tab_host.h"

namespace tabs {

struct TabColour {
    uint8_t red = 10, green = 12, blue = 16;
    bool operator==(const TabColour&) const = default;
};
// The theme's "bg" read as sscanf's "%02x%02x%02x" reads a 7-character text after its
// first character: each pair read replaces its default, and reading stops at the first
// pair that is not hexadecimal.
TabColour TabBackground(const nlohmann::json& settings);

// The chrome page's view of a tab whose state is given.
struct TabState {
    int32_t id = 0;
    std::string currentUrl;
    std::string title;
    std::string faviconUrl;
    bool loading = false;
    bool playingAudio = false;
    bool canGoBack = false;
    bool canGoForward = false;
};
nlohmann::json TabStateJson(const TabState& state);

// One engine view inside the main window. The view is made asynchronously; until it exists
// navigations are remembered and settings only stored. UI thread only; the host outlives
// the tab, and the tab closes its view (ending its events) before it goes.
class Tab : private engine::ViewDelegate {
public:
    Tab(TabHost& host, int32_t id);
    ~Tab() override;
    Tab(const Tab&) = delete;
    Tab& operator=(const Tab&) = delete;

    // Asks the environment for a view; navigates to `url` (empty: the start page) once it
    // exists, or, for a page's new window, hands the view to the deferral instead.
    void Create(const std::string& url, std::shared_ptr<engine::NewWindowDeferral> newWindow = nullptr);
    // Once only: later events and posted work for this tab do nothing.
    void Close();
    // Empty: the start page.
    void Navigate(const std::string& url);
    // Loads the address kept while the host held navigations.
    void ResumeNavigation();
    void ApplyConfig(const nlohmann::json& settings, bool live);
    void SetBounds(const os::Rect& bounds);
    void SetVisible(bool visible);
    void SetMinimized(bool minimized);
    void Focus();
    void Reload();
    nlohmann::json StateJson() const { return TabStateJson(State()); }
    TabState State() const;

    int32_t Id() const { return state_.id; }
    const std::string& CurrentUrl() const { return state_.currentUrl; }
    bool Closed() const { return closed_; }
    bool HasView() const { return view_ != nullptr; }
    engine::View* View() { return view_.get(); }
    const nlohmann::json& Settings() const { return settings_; }
    const std::shared_ptr<const policy::CompiledPolicy>& Policy() const { return policy_; }

    // Whether a navigation may go ahead: the content policy's verdict, acted upon (block
    // page, redirect). False means cancel.
    bool HandleNavigation(const std::string& url, bool topLevel);

private:
    void OnControllerReady(engine::Result result, std::unique_ptr<engine::View> view,
                           const std::shared_ptr<engine::NewWindowDeferral>& newWindow);
    // A YouTube page opened with the restricted-mode request header.
    void NavigateRestricted(const std::string& url);
    // The block page of the given type for the URL, shown by a posted navigation.
    void ShowInternalPage(const std::string& type, const std::string& url);
    // Navigates later, outside the engine handler that decided it, unless the tab closed.
    void PostNavigate(std::string url, bool restricted = false);
    // True when this failure of the page's process is one too many and the page is given up.
    bool CountFailure();
    // The request rules of the current settings copy.
    void UpdateFilters();
    // New settings judged against the page being shown.
    void RecheckCurrentPage();
    // The checks of a new page for an address already shown, except the safe-search rewrite.
    void RecheckShownAddress(const std::string& url);
    void Changed();

    // engine::ViewDelegate
    void NavigationStarting(engine::NavigationStartingArgs& args) override;
    void FrameNavigationStarting(engine::NavigationStartingArgs& args) override;
    void SourceChanged(const engine::SourceChangedArgs& args) override;
    void NavigationCompleted(const engine::NavigationCompletedArgs& args) override;
    void DocumentTitleChanged() override;
    void HistoryChanged() override;
    void ContainsFullScreenElementChanged() override;
    void NewWindowRequested(engine::NewWindowRequestedArgs& args) override;
    void WindowCloseRequested() override;
    void PermissionRequested(engine::PermissionRequestedArgs& args) override;
    void WebResourceRequested(engine::WebResourceRequest& request) override;
    void ProcessFailed(engine::ProcessFailedKind kind) override;
    void DownloadStarting(engine::DownloadStartingArgs& args) override;
    void IsDocumentPlayingAudioChanged() override;
    void FaviconChanged() override;
    void LaunchingExternalUriScheme(engine::LaunchingExternalUriSchemeArgs& args) override;
    void AcceleratorKeyPressed(engine::AcceleratorKeyPressedArgs& args) override;

    TabHost& host_;
    const app::UiThreadCheck onUiThread_;
    TabState state_;
    // Compiled once per settings copy: every navigation of the tab consults it.
    std::shared_ptr<const policy::CompiledPolicy> policy_ = std::make_shared<const policy::CompiledPolicy>();
    std::unique_ptr<engine::View> view_;
    nlohmann::json settings_;
    bool visible_ = false;
    bool closed_ = false;
    os::Rect bounds_;
    std::string pendingUrl_;
    std::string createUrl_;
    std::string injectedScriptId_;
    std::vector<engine::RequestFilter> resourceFilters_;
    // The safe-search loop guard.
    std::string lastRedirectUrl_;
    uint64_t lastRedirectTick_ = 0;
    // When this tab last handed an app link to the desktop.
    std::optional<uint64_t> lastAppLinkTick_;
    // YouTube's restricted mode across a cancelled navigation and its repetition.
    bool plainNavigationFallback_ = false;
    std::string restrictedUrl_;
    std::string pendingRestrictedUrl_;
    // When the page's process failed lately, oldest first; a reload follows each until
    // there are too many.
    std::deque<uint64_t> failureTicks_;
    // A reload for a failure is on its way: further reports before it are the same failure.
    bool reloadPending_ = false;
    // Deferred work holds a weak reference and does nothing once the tab is closed.
    std::shared_ptr<bool> aliveToken_ = std::make_shared<bool>(true);
};

}  // namespace tabs
