#include "browser/window_services.h"

#include "app/threads.h"
#include "browser/engine_sandbox.h"
#include "cloud/sync.h"
#include "os/process.h"
#include "pages/location.h"
#include "settings/settings.h"
#include "system/browser_registration.h"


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
    services.watchManaged = [](std::function<void()> changed) { Settings::WatchManaged(std::move(changed)); };
    services.syncCloud = [] { cloud::SyncNow(); };
    services.country = [] { return pages::LocationSnapshot().countryLower; };
    services.isDefaultBrowser = [] { return registration::IsDefaultBrowser(); };
    services.openDefaultAppsSettings = [] {
        (void)app::StartDetached([] { (void)registration::OpenDefaultAppsSettings(); });
    };
    services.startProcess = [](const std::vector<std::string>& argv) {
        // A session of its own: the new browser outlives this one and whatever ends it.
        os::ProcessOptions options;
        options.ownSession = true;
        std::optional<os::Process> started = os::StartProcess(argv, options);
        if (started) os::ReapLater(started->pid);
        return started.has_value();
    };
    services.engineSandboxFault = [] { return EngineSandboxFault(); };
    services.downloadConfig = downloads::DownloadConfig::ForProcess(0);
    return services;
}

}  // namespace browser
