#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "os/desktop.h"
#include "tabs/tab.h"

namespace e2e {

// The window's part for tabs on the real engine: tasks run on the desktop's loop, a ready
// tab covers `bounds` and shows, pop-ups become tabs of this host, app links go to the
// desktop. UI thread only; it outlives its tabs.
class EngineTabHost : public tabs::TabHost {
public:
    engine::Environment* Environment() override { return environment; }
    os::NativeParent Parent() override { return window->Parent(); }
    const nlohmann::json& WindowSettings() const override { return settings; }
    const std::string& PageScriptToken() const override { return token; }
    void PostTask(std::function<void()> task) override { desktop->Loop().PostTask(std::move(task)); }
    void OnTabReady(tabs::Tab& tab) override {
        tab.SetBounds(bounds);
        tab.SetVisible(true);
    }
    void OnTabChanged(tabs::Tab&) override {}
    void OnTabFullscreen(tabs::Tab&, bool) override {}
    void OpenTabForNewWindow(std::shared_ptr<engine::NewWindowDeferral> deferral) override {
        popups.push_back(std::make_unique<tabs::Tab>(*this, static_cast<int32_t>(100 + popups.size())));
        popups.back()->Create("", std::move(deferral));
    }
    void CloseTab(int32_t) override {}
    void OnDownloadStarting(engine::DownloadStartingArgs& args) override { args.cancel = true; }
    bool HandleAccelerator(engine::VirtualKey, engine::KeyModifiers) override { return false; }
    uint32_t OpenAppLink(const std::string& uri) override { return desktop->OpenUri(uri); }

    os::Desktop* desktop = nullptr;
    os::Window* window = nullptr;
    engine::Environment* environment = nullptr;
    os::Rect bounds{0, 0, 1000, 700};
    nlohmann::json settings = nlohmann::json::object();
    std::string token = "__ss00aa11bb22cc";
    std::vector<std::unique_ptr<tabs::Tab>> popups;
};

}  // namespace e2e
