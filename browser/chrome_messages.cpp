/*
 * Carries out what the chrome page and the keyboard ask of the window. A web message is accepted
 * only from the chrome page's own address and only as a JSON object, then dispatched on its "cmd"
 * field to the tabs, the active view, the download manager, the window or the admin panel. The
 * decisions themselves (the config's content, the shortcut table, the plan of a forwarded line)
 * come from chrome_protocol; this file applies them to the window's state. The page gets its
 * config, tab list and download items only after it sends "ready".
 */
#include "app/log.h"
#include "app/startup_trace.h"
#include "browser/browser_window.h"
#include "pages/language.h"
#include "policy/address_bar.h"
#include "settings/read.h"

namespace browser {

// Malformed JSON parses to a discarded value without throwing, which is not an object, so it is
// dropped like any message from a tab's page.
void BrowserWindow::OnChromeWebMessage(const std::string& source, const std::string& json) {
    if (source != ChromeUrl()) return;
    nlohmann::json command = nlohmann::json::parse(json, nullptr, false);
    if (!command.is_object()) return;
    HandleChromeMessage(command);
}

void BrowserWindow::SendConfig() {
    ConfigInputs inputs;
    inputs.lang = pages::UiLanguage(settings_);
    inputs.kiosk = kiosk_;
    inputs.maximized = IsZoomed();
    // Without a default-browser query this counts as not the default, so the banner shows unless
    // it was dismissed or the window is in kiosk mode.
    inputs.isDefaultBrowser = services_.isDefaultBrowser && services_.isDefaultBrowser();
    inputs.pendingUpdate = pendingUpdate_;
    inputs.updateBannerDismissed = updateBannerDismissed_;
    PostToChrome(ConfigMessage(settings_, inputs));
}

// The active tab and its view are looked up once, before dispatch; the commands that need them do
// nothing without them. A missing or unknown "cmd" reads as a string that matches no branch and is
// ignored.
void BrowserWindow::HandleChromeMessage(const nlohmann::json& command) {
    onUiThread_("BrowserWindow::HandleChromeMessage");
    const std::string cmd = StringField(command, "cmd");
    tabs::Tab* tab = ActiveTab();
    engine::View* view = tab ? tab->View() : nullptr;
    if (cmd == "ready") {
        app::StartupMark("chrome page ready");
        SendConfig();
        SendTabs();
        if (downloads_) downloads_->SendItems();
    } else if (cmd == "height") {
        // A missing or non-numeric "h" falls back to the default height, and every value is
        // clamped before the layout uses it.
        chromeHeight_ = ClampChromeHeight(IntField(command, "h", kDefaultChromeHeight));
        Layout();
    } else if (cmd == "newTab") {
        OpenTab("", true);
    } else if (cmd == "closeTab") {
        // A missing or non-numeric id is passed on as 0.
        CloseTab(IntField(command, "id", 0));
    } else if (cmd == "activate") {
        ActivateTab(IntField(command, "id", 0));
    } else if (cmd == "navigate") {
        if (!tab) return;
        const std::string country = services_.country ? services_.country() : std::string();
        // The typed text becomes an address under the settings, the UI language and the country;
        // an empty result means nothing is opened and focus stays where it was.
        const std::string url = policy::AddressBarUrl(StringField(command, "text"), settings_,
                                                      pages::UiLanguage(settings_), country);
        if (url.empty()) return;
        tab->Navigate(url);
        tab->Focus();
    } else if (cmd == "back") {
        if (view) view->GoBack();
    } else if (cmd == "forward") {
        if (view) view->GoForward();
    } else if (cmd == "reload") {
        if (view) view->Reload();
    } else if (cmd == "stop") {
        if (view) view->Stop();
    } else if (cmd == "home") {
        // The empty address, the same one a new tab opens with.
        if (tab) tab->Navigate("");
    } else if (cmd == "admin") {
        OpenAdmin();
    } else if (cmd == "downloadVideo") {
        if (tab && downloads_) downloads_->DownloadVideo(tab->CurrentUrl());
    } else if (cmd == "dl") {
        HandleDownloadCommand(StringField(command, "action"), IntField(command, "id", 0));
    } else if (cmd == "installTools") {
        if (downloads_) downloads_->InstallTools(BoolField(command, "ffmpeg", false), nullptr);
    } else if (cmd == "setDefault") {
        SetDefaultBrowser();
    } else if (cmd == "dismissDefault") {
        // The setting is written first and then the whole copy is read back, so SendConfig sees
        // the dismissal; with the old copy the banner would come back.
        if (services_.updateSetting) services_.updateSetting(settings::kDefaultBrowserDismissed.name, true);
        if (services_.settings) TakeSettings(services_.settings());
        SendConfig();
    } else if (cmd == "win") {
        // In kiosk mode the page can neither minimise, maximise, move nor close the window.
        if (!kiosk_) HandleWindowCommand(StringField(command, "action"));
    } else if (cmd == "updateOpen") {
        // The flag is set before OpenAdmin so it is already in place when the panel opens.
        updateBannerDismissed_ = true;
        adminOpensUpdate_ = true;
        SendConfig();
        OpenAdmin();
    } else if (cmd == "updateLater") {
        // Hidden only in this window's memory, unlike dismissDefault, which is written to the
        // settings.
        updateBannerDismissed_ = true;
        SendConfig();
    } else if (cmd == "focusContent") {
        if (tab) tab->Focus();
    }
}

// Unknown actions are ignored, as is every action when there is no download manager.
void BrowserWindow::HandleDownloadCommand(const std::string& action, int32_t id) {
    if (!downloads_) return;
    if (action == "cancel")
        downloads_->Cancel(id);
    else if (action == "open")
        downloads_->Open(id);
    else if (action == "folder")
        downloads_->ShowInFolder(id);
    else if (action == "clear")
        downloads_->ClearFinished();
}

void BrowserWindow::HandleWindowCommand(const std::string& action) {
    if (!window_) return;
    if (action == "min") {
        window_->Minimize();
    } else if (action == "max") {
        if (IsZoomed())
            window_->Restore();
        else
            window_->Maximize();
    } else if (action == "close") {
        // As the desktop's own close request, after the command returns.
        PostTask([this] { OnCloseRequested(); });
    } else if (action == "drag") {
        window_->BeginMoveDrag();
    }
}

// The context is rebuilt from the current state at each key press. NotHandled returns false so the
// engine gets the key; Swallow returns true with nothing run, which keeps the key from the view.
bool BrowserWindow::HandleAccelerator(engine::VirtualKey key, engine::KeyModifiers mods) {
    tabs::Tab* tab = ActiveTab();
    KeyContext context;
    context.downloadsEnabled = settings::Read(settings_, settings::kDownloadsEnabled);
    context.kiosk = kiosk_;
    context.hasTab = tab != nullptr;
    context.hasView = tab && tab->HasView();
    context.anyTabs = !tabs_.empty();
    const KeyAction action = DecideAccelerator(key, mods, context);
    if (action == KeyAction::NotHandled) return false;
    RunKeyAction(action);
    return true;
}

void BrowserWindow::RunKeyAction(KeyAction action) {
    tabs::Tab* tab = ActiveTab();
    switch (action) {
        case KeyAction::NotHandled:
        case KeyAction::Swallow:
            break;
        case KeyAction::OpenAdmin:
            OpenAdmin();
            break;
        case KeyAction::NewTab:
            OpenTab("", true);
            break;
        case KeyAction::CloseTab:
            if (tab) CloseTab(tab->Id());
            break;
        case KeyAction::NextTab:
        case KeyAction::PreviousTab:
            CycleTabs(action == KeyAction::PreviousTab);
            break;
        // The chrome view takes focus before the message, so the address field it focuses is in
        // the focused view.
        case KeyAction::FocusUrl:
            if (chromeView_) chromeView_->Focus();
            PostToChrome({{"type", "focusUrl"}});
            break;
        case KeyAction::ToggleDownloads:
            PostToChrome({{"type", "toggleDownloads"}});
            break;
        case KeyAction::Reload:
            if (tab) tab->Reload();
            break;
        case KeyAction::Back:
            if (tab && tab->View()) tab->View()->GoBack();
            break;
        case KeyAction::Forward:
            if (tab && tab->View()) tab->View()->GoForward();
            break;
        case KeyAction::Home:
            if (tab) tab->Navigate("");
            break;
    }
}

void BrowserWindow::ReceiveCommandLine(const std::string& forwardLine) {
    onUiThread_("BrowserWindow::ReceiveCommandLine");
    // Ignored once the window is gone or closing. The steps run in the plan's order.
    if (!window_ || closing_) return;
    ForwardedPlan plan = PlanForwardedLine(forwardLine);
    if (plan.dropped > 0) app::Log("Forwarded addresses not opened: " + std::to_string(plan.dropped));
    for (const ForwardedStep& step : plan.steps) {
        switch (step.kind) {
            case ForwardedStep::Kind::OpenAdmin:
                OpenAdmin();
                break;
            case ForwardedStep::Kind::OpenTab:
                OpenTab(step.url, true);
                break;
            case ForwardedStep::Kind::EndSession:
                EndSession();
                break;
        }
    }
    // window_ is tested again because the steps have run window code since the first test. A
    // minimised window is restored before it is presented.
    if (!plan.bringForward || !window_) return;
    if (minimized_) window_->Restore();
    window_->Present();
}

}  // namespace browser
