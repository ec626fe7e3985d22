#include "browser/window_services.h"

#include "browser/engine_sandbox.h"
#include "cloud/sync.h"
#include "pages/location.h"
#include "settings/settings.h"
#include "system/browser_registration.h"

#include <system_error>
#include <thread>

namespace browser {

WindowServices WindowServices::ForProcess(os::Desktop& desktop, engine::Backend& engine) {
    WindowServices services;
    services.desktop = &desktop;
    services.engine = &engine;
    services.settings = [] { return Settings::Snapshot(); };
    services.updateSetting = [](const char* key, const nlohmann::json& value) {
        Settings::Update([&](nlohmann::json& document) { document[key] = value; });
    };
    services.cloud = [] { return cloud::Snapshot(); };
    services.watchCloud = [](cloud::UpdateNotice notice) { cloud::StartSync(std::move(notice)); };
    services.syncCloud = [] { cloud::SyncNow(); };
    services.country = [] { return pages::LocationSnapshot().countryLower; };
    services.isDefaultBrowser = [] { return registration::IsDefaultBrowser(); };
    services.openDefaultAppsSettings = [] {
        try {
            std::thread([] { (void)registration::OpenDefaultAppsSettings(); }).detach();
        } catch (const std::system_error&) {
        }
    };
    services.engineSandboxFault = [] { return EngineSandboxFault(); };
    services.downloadConfig = downloads::DownloadConfig::ForProcess(0);
    return services;
}

}  // namespace browser
