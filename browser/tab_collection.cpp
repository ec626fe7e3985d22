#include "browser/tab_collection.h"

#include <algorithm>

#include "app/log.h"
#include "app/startup_trace.h"
#include "browser/browser_window.h"
#include "policy/internal_origin.h"

namespace browser {

size_t NewWindowTabIndex(const std::vector<int32_t>& ids, int32_t activeId) {
    auto it = std::find(ids.begin(), ids.end(), activeId);
    return it == ids.end() ? ids.size() : static_cast<size_t>(it - ids.begin()) + 1;
}

size_t IndexAfterClose(size_t closedIndex, size_t remaining) { return std::min(closedIndex, remaining - 1); }

std::optional<size_t> CycleIndex(size_t count, std::optional<size_t> active, bool backwards) {
    if (count == 0) return std::nullopt;
    const size_t k = active.value_or(count);
    return backwards ? (k + count - 1) % count : (k + 1) % count;
}

namespace {

bool IsOutsidePage(const std::string& url) { return !url.empty() && !policy::IsInternalUrl(url); }

}  // namespace

size_t BrowserWindow::IndexOf(int32_t id) const {
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i]->Id() == id) return i;
    return tabs_.size();
}

tabs::Tab* BrowserWindow::ActiveTab() {
    const size_t i = IndexOf(activeTabId_);
    return i < tabs_.size() ? tabs_[i].get() : nullptr;
}

void BrowserWindow::OpenTab(const std::string& url, bool activate) {
    onUiThread_("BrowserWindow::OpenTab");
    if (tabs_.size() >= kMaxTabs) {
        app::Log("Tab not opened: " + std::to_string(kMaxTabs) + " tabs are open");
        return;
    }
    const int32_t id = nextTabId_++;
    tabs_.push_back(std::make_unique<tabs::Tab>(*this, id));
    Layout();
    tabs_.back()->Create(url);
    if (activate || tabs_.size() == 1)
        ActivateTab(id);
    else
        SendTabs();
}

void BrowserWindow::OpenTabForNewWindow(std::shared_ptr<engine::NewWindowDeferral> deferral) {
    if (closing_ || tabs_.size() >= kMaxTabs) {
        if (deferral) deferral->Complete(nullptr);
        return;
    }
    std::vector<int32_t> ids;
    for (auto& tab : tabs_) ids.push_back(tab->Id());
    const int32_t id = nextTabId_++;
    const size_t at = NewWindowTabIndex(ids, activeTabId_);
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<tabs::Tab>(*this, id));
    Layout();
    tabs_[at]->Create("", std::move(deferral));
    ActivateTab(id);
}

void BrowserWindow::ActivateTab(int32_t id) {
    onUiThread_("BrowserWindow::ActivateTab");
    const size_t index = IndexOf(id);
    if (index == tabs_.size()) return;
    activeTabId_ = id;
    for (auto& tab : tabs_) tab->SetVisible(tab->Id() == id);
    if (contentFullscreen_) SetContentFullscreen(false);
    Layout();
    tabs::Tab& tab = *tabs_[index];
    if (tab.HasView() && IsOutsidePage(tab.CurrentUrl())) tab.Focus();
    SendTabs();
}

void BrowserWindow::CloseTab(int32_t id) {
    onUiThread_("BrowserWindow::CloseTab");
    const size_t index = IndexOf(id);
    if (index == tabs_.size()) return;
    const bool wasActive = id == activeTabId_;
    // Out of the list first: closing may raise events that look the tabs up.
    std::unique_ptr<tabs::Tab> closed = std::move(tabs_[index]);
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    closed->Close();
    closed.reset();
    if (tabs_.empty())
        OpenTab("", true);
    else if (wasActive)
        ActivateTab(tabs_[IndexAfterClose(index, tabs_.size())]->Id());
    else
        SendTabs();
}

void BrowserWindow::CycleTabs(bool backwards) {
    onUiThread_("BrowserWindow::CycleTabs");
    const size_t active = IndexOf(activeTabId_);
    std::optional<size_t> next =
        CycleIndex(tabs_.size(), active < tabs_.size() ? std::optional<size_t>(active) : std::nullopt, backwards);
    if (next) ActivateTab(tabs_[*next]->Id());
}

void BrowserWindow::OnTabReady(tabs::Tab& tab) {
    app::StartupMark("tab view");
    const bool active = tab.Id() == activeTabId_;
    tab.SetVisible(active && !closing_);
    if (active && !closing_) {
        if (IsOutsidePage(tab.CurrentUrl())) {
            tab.Focus();
        } else {
            // The page can focus its field only while its view holds the keyboard.
            if (chromeView_) chromeView_->Focus();
            PostToChrome({{"type", "focusUrl"}});
        }
    }
    SendTabs();
}

void BrowserWindow::OnTabChanged(tabs::Tab& tab) {
    if (IsOutsidePage(tab.CurrentUrl())) customerActivity_ = true;
    SendTabs();
}

void BrowserWindow::OnTabFullscreen(tabs::Tab& tab, bool fullscreen) {
    if (tab.Id() == activeTabId_) SetContentFullscreen(fullscreen);
}

void BrowserWindow::SendTabs() {
    nlohmann::json list = nlohmann::json::array();
    for (auto& tab : tabs_) list.push_back(tab->StateJson());
    PostToChrome({{"type", "tabs"}, {"tabs", std::move(list)}, {"active", activeTabId_}});
}

}  // namespace browser
