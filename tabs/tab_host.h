#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "os/window.h"
#include "policy/compiled_policy.h"

namespace tabs {

class Tab;

// What a tab asks of the window that owns it. UI thread only; the host outlives its tabs.
class TabHost {
public:
    virtual ~TabHost() = default;

    // Null before the engine environment exists.
    virtual engine::Environment* Environment() = 0;
    virtual os::NativeParent Parent() = 0;
    // The window's own copy of the settings.
    virtual const nlohmann::json& WindowSettings() const = 0;
    // The policy of WindowSettings(), compiled; a window shares one copy among its tabs.
    virtual std::shared_ptr<const policy::CompiledPolicy> WindowPolicy();
    virtual const std::string& PageScriptToken() const = 0;
    // While true, tabs keep the address they are sent to and load it on ResumeNavigation.
    virtual bool NavigationsHeld() const { return false; }
    // Runs the task later on the UI thread, outside any engine handler.
    virtual void PostTask(std::function<void()> task) = 0;

    virtual void OnTabReady(Tab& tab) = 0;
    virtual void OnTabChanged(Tab& tab) = 0;
    virtual void OnTabFullscreen(Tab& tab, bool fullscreen) = 0;
    // A page's new window that the tab allows: a new tab right after the active one, whose
    // view the deferral hands to the page.
    virtual void OpenTabForNewWindow(std::shared_ptr<engine::NewWindowDeferral> deferral) = 0;
    virtual void CloseTab(int32_t id) = 0;
    virtual void OnDownloadStarting(engine::DownloadStartingArgs& args) = 0;
    // The shortcut handler shared by every view; true when the key was used.
    virtual bool HandleAccelerator(engine::VirtualKey key, engine::KeyModifiers modifiers) = 0;
    // Hands an allowed app link to the desktop's handler for its scheme; 0 when handed
    // over, else the failure's code.
    virtual uint32_t OpenAppLink(const std::string& uri) = 0;
    // A monotonic clock in milliseconds.
    virtual uint64_t TickMs() const;
};

}  // namespace tabs
