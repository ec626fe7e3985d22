#include <nlohmann/json.hpp>

#include "admin/admin_window.h"
#include "browser/browser_window.h"
#include "pages/language.h"
#include "proxy/throttling_proxy.h"
#include "settings/read.h"

// What takes up a settings save. Every part that holds its own copy or its own compiled
// form of the settings is in this one list: a part left out keeps the old policy (a site
// newly blocked stays open to it) until a restart.
namespace browser {

const std::vector<BrowserWindow::SettingsConsumer>& BrowserWindow::SettingsConsumers() {
    static const std::vector<SettingsConsumer> consumers = {
        {"tabs", &BrowserWindow::ApplySettingsToTabs},
        {"chrome view", &BrowserWindow::ApplySettingsToChromeView},
        {"proxy", &BrowserWindow::ApplySettingsToProxy},
        {"kiosk mode", &BrowserWindow::ApplyKioskSetting},
        {"chrome page", &BrowserWindow::SendConfig},
    };
    return consumers;
}

std::vector<std::string> BrowserWindow::SettingsConsumerNames() {
    std::vector<std::string> names;
    for (const SettingsConsumer& consumer : SettingsConsumers()) names.emplace_back(consumer.name);
    return names;
}

bool BrowserWindow::ApplySettings(const nlohmann::json& previous) {
    if (services_.settings) TakeSettings(services_.settings());
    for (const SettingsConsumer& consumer : SettingsConsumers()) (this->*consumer.apply)();
    // The engine's language is fixed when its environment is made.
    const bool restart = pages::UiLanguage(previous) != pages::UiLanguage(settings_);
    if (restart) {
        PostToChrome({{"type", "toast"}, {"key", "restarting"}, {"args", nlohmann::json::object()}});
        services_.desktop->Loop().StartTimer(kRestartTimer, kRestartDelayMs, false, [this] { Restart(); });
    }
    return restart;
}

void BrowserWindow::OnManagedChange() {
    onUiThread_("BrowserWindow::OnManagedChange");
    const nlohmann::json previous = settings_;
    (void)ApplySettings(previous);
    if (admin_) admin_->SettingsChanged();
}

void BrowserWindow::ApplySettingsToTabs() {
    for (auto& tab : tabs_) tab->ApplyConfig(settings_, true);
}

// The chrome view carries the tabs' rules, so that one set serves every view.
void BrowserWindow::ApplySettingsToChromeView() {
    if (chromeView_) chromeView_->SetRequestRules(settings_);
}

void BrowserWindow::ApplySettingsToProxy() {
    if (!proxy_) return;
    proxy_->SetPolicy(WindowPolicy());
    const bool limited = settings::Read(settings_, settings::kSpeedLimitEnabled);
    proxy_->SetRate(limited ? settings::Read(settings_, settings::kSpeedLimitKbps) : 0);
}

void BrowserWindow::ApplyKioskSetting() { SetKioskMode(settings::Read(settings_, settings::kKioskMode)); }

}  // namespace browser
