#include "app/entry_point.h"

#include <cstdio>
#include <memory>
#include <thread>

#include "app/command_line.h"
#include "app/engine_lock.h"
#include "app/folders.h"
#include "app/hand_off.h"
#include "app/heartbeat.h"
#include "app/instance_lock.h"
#include "app/log.h"
#include "app/out_of_order.h"
#include "app/startup_trace.h"
#include "app/version.h"
#include "browser/browser_window.h"
#include "cloud/sync.h"
#include "pages/location.h"
#include "policy/compiled_policy.h"
#include "proxy/throttling_proxy.h"
#include "system/browser_registration.h"
#include "settings/read.h"
#include "settings/settings.h"

namespace app {
namespace {

constexpr os::TimerId kHeartbeatTimer = 71;
constexpr os::TimerId kHangForTestsTimer = 72;

// Blocks the UI thread for good, as an endless loop or a deadlock in our code would; the
// system's stop signals wait for the loop and so go unanswered too.
void HangForTests() {
    Log("Stopping the UI thread for a test");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int RunStartSequence(const StartupOptions& options, const Platform& platform, const std::optional<std::string>& dir) {
    // Beats from here on: the start itself may wait for the previous engine for seconds.
    Heartbeat heartbeat;
    if (dir) heartbeat.Open(*dir);
    if (!platform.notifySocket.empty() && !heartbeat.NotifyTo(platform.notifySocket))
        Log("The service manager's watchdog socket is not one: " + platform.notifySocket);
    Settings::Load();
    const nlohmann::json settings = Settings::Snapshot();
    StartupMark("settings");
    Log(std::string("Starting ") + kProductName + " " + kVersion);
    pages::StartLocationLookup();
    // Nobody to tell yet: the window names itself once it exists.
    cloud::StartSync({});

    // Made in every case: the window is handed the object either way, and it outlives the
    // window. It listens even without a limit: the engine and the video downloader always go
    // through it for the content policy, and the limit only sets its pace.
    proxy::ThrottlingProxy proxy;
    proxy.SetPolicy(std::make_shared<const policy::CompiledPolicy>(settings));
    const bool limited = settings::Read(settings, settings::kSpeedLimitEnabled);
    if (!proxy.Start())
        Log(limited ? "Speed limit proxy failed to start" : "Download proxy failed to start");
    else if (limited)
        proxy.SetRate(settings::Read(settings, settings::kSpeedLimitKbps));
    registration::RegisterBrowser();
    StartupMark("proxy and registration");

    WaitForEngineLock(engine::LockFilePath(EngineDataDir()), [&heartbeat](std::chrono::milliseconds pause) {
        heartbeat.Beat();
        std::this_thread::sleep_for(pause);
    });
    StartupMark("engine lock");

    std::unique_ptr<os::Desktop> desktop = platform.makeDesktop();
    if (!desktop) {
        std::fprintf(stderr, "vandrel-browser: the display cannot be opened\n");
        return 1;
    }
    StartupMark("display");
    std::unique_ptr<engine::Backend> engine = platform.makeEngine();
    auto window = engine ? std::make_unique<browser::BrowserWindow>(browser::WindowServices::ForProcess(*desktop, *engine))
                          : nullptr;
    if (!window || !window->Create(options.urls, options.openPanel, &proxy)) {
        std::fprintf(stderr, "vandrel-browser: the main window cannot be made\n");
        return 1;
    }

    HandoffServer handoff;
    if (dir) {
        os::UiLoop& loop = desktop->Loop();
        browser::BrowserWindow* target = window.get();
        handoff.Start(*dir + "/instance.sock", [&loop, target](std::string line) {
            loop.PostTask([target, line = std::move(line)] { target->ReceiveCommandLine(line); });
        });
    }
    StartupMark("window");
    // A timer of the UI loop itself: it stops beating when the loop stops turning.
    heartbeat.Beat();
    desktop->Loop().StartTimer(kHeartbeatTimer, kHeartbeatPeriodMs, true, [&heartbeat] { heartbeat.Beat(); });
    if (options.hangUiForTests) desktop->Loop().StartTimer(kHangForTestsTimer, kHeartbeatPeriodMs, false, HangForTests);
    desktop->Loop().Run();
    desktop->Loop().KillTimer(kHeartbeatTimer);
    // No more command lines once the window is gone; the server's thread ends here.
    handoff.Stop();
    window.reset();
    return 0;
}

}  // namespace

int RunBrowserProcess(const std::vector<std::string>& args, const Platform& platform) {
    StartupMark("main");
    StartupOptions options = ParseCommandLine(args);
    // Before the instance lock: the browser started next must be able to take it.
    if (options.outOfOrder) return RunOutOfOrderScreen(platform);
    // Ending a session when no browser runs must leave no trace: not even the lock file.
    if (options.endSession && !IsInstanceRunning(InstanceDirPath())) return 0;
    std::optional<std::string> dir = InstanceDir();
    InstanceLock lock;
    InstanceLock::Result state = dir ? lock.TryAcquire(*dir) : InstanceLock::Result::Failed;

    if (state == InstanceLock::Result::HeldElsewhere) {
        if (options.restart) {
            if (!lock.WaitAcquire(*dir, kRestartWait)) return 0;
        } else {
            SendHandoff(*dir + "/instance.sock", options.forwardLine);
            return 0;
        }
    } else if (options.endSession) {
        // Nothing runs whose session could end (or we cannot tell): leave no trace.
        return 0;
    }
    // Without a usable instance folder the browser still starts, only without the single
    // instance and its hand-off.
    return RunStartSequence(options, platform, lock.Held() ? dir : std::nullopt);
}

}  // namespace app
