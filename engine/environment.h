#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/types.h"
#include "engine/view.h"
#include "os/window.h"

namespace engine {

// The engine's profile lock, inside the user data folder: held while an environment
// lives on that folder, so a new start can wait for a previous engine to go.
std::string LockFilePath(const std::string& userDataFolder);

struct EnvironmentOptions {
    // Cookies and every other kind of website data persist here.
    std::string userDataFolder;
    std::string language;     // the UI language as the engine locale, e.g. "ar-EG"
    std::string proxyServer;  // "127.0.0.1:PORT", or empty for a direct connection
    // A web process using more than this many MiB is ended (its views report it as a
    // failure); 0 leaves the engine's own rule.
    uint32_t webProcessMemoryLimitMb = 0;
};

// The memory limit of one web process on a machine with this much memory: 2 GiB, or a
// quarter of a smaller machine's memory, never under 512 MiB.
uint32_t WebProcessMemoryLimitMb(uint64_t physicalMemoryMb);

// Shared by every view of the window. UI thread only. The environment must outlive the
// views it made.
class Environment {
public:
    virtual ~Environment() = default;
    virtual const EnvironmentOptions& Options() const = 0;
    // The completion runs later on the UI thread; on failure the view is null. The
    // delegate must outlive the view.
    virtual void CreateView(os::NativeParent parent, const ViewOptions& options, ViewDelegate* delegate,
                            std::function<void(Result, std::unique_ptr<View>)> done) = 0;
    // Locked down, no view of the environment, present or future, reaches a dialog of the
    // system or another program: a page's file chooser and print dialog are refused, and
    // the context menu loses the items that open the inspector or the input-method tools.
    virtual void SetLockdown(bool locked) = 0;
    // Views made from now on share a new network session on the same folder: what the
    // engine holds in memory alone for one customer (sites signed in to with HTTP
    // authentication, open connections) stays with the views made before, and goes with
    // them. Stored data is not touched; every view's profile now clears the new session.
    virtual void RenewNetworkSession() = 0;
};

// The backend a process runs on: WebKitGTK in the browser, the fake in tests.
class Backend {
public:
    virtual ~Backend() = default;
    // A failing return means the engine is missing; the completion then never runs.
    // Otherwise the completion runs later on the UI thread.
    virtual Result CreateEnvironment(const EnvironmentOptions& options,
                                     std::function<void(Result, std::unique_ptr<Environment>)> done) = 0;
};

}  // namespace engine
