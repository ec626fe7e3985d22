#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/folders.h"
#include "browser/browser_window.h"
#include "engine/fake/fake_engine.h"
#include "os/fake/fake_desktop.h"
#include "tests/support/temp_dir.h"

namespace browser {

// The main window on the fake desktop and engine, with settings, cloud content and the
// default-browser answer held by the test.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override { testing_support::UseFoldersIn(dir_); }

    WindowServices Services() {
        WindowServices services;
        services.desktop = &desktop_;
        services.engine = &engine_;
        services.settings = [this] { return settings_; };
        services.updateSetting = [this](const char* key, const nlohmann::json& value) { settings_[key] = value; };
        services.cloud = [this] { return cloud_; };
        services.watchCloud = [this](cloud::UpdateNotice notice) { notice_ = std::move(notice); };
        services.country = [] { return std::string("eg"); };
        services.isDefaultBrowser = [this] { return isDefault_; };
        services.downloadConfig = downloads::DownloadConfig::ForProcess(0);
        services.startProcess = [this](const std::vector<std::string>& argv) {
            started_.push_back(argv);
            return startSucceeds_;
        };
        return services;
    }

    void Make() { window_ = std::make_unique<BrowserWindow>(Services()); }

    // Creates the window and brings it up to its first tab on the start page.
    void Start(std::vector<std::string> urls = {}) {
        Make();
        ASSERT_TRUE(window_->Create(std::move(urls), false, nullptr));
        ASSERT_TRUE(engine_.CompleteEnvironment());
        ASSERT_TRUE(Env().CompleteView());  // chrome
        // The previous customer's accounts are cleared before the first tab opens.
        Chrome().profile.CompleteClear();
        CompleteViews();
    }

    engine::fake::FakeEnvironment& Env() { return *engine_.lastEnvironment; }
    // Completes every view asked for and lets the engine load their pages.
    void CompleteViews() {
        while (Env().CompleteView()) {
        }
        engine_.RunPending();
    }
    engine::fake::FakeView& Chrome() { return *Env().views.at(0); }
    engine::fake::FakeView& ViewOf(size_t index) {
        return *static_cast<engine::fake::FakeView*>(window_->Tabs().at(index)->View());
    }
    std::vector<int32_t> Strip() const {
        std::vector<int32_t> ids;
        for (const auto& tab : window_->Tabs()) ids.push_back(tab->Id());
        return ids;
    }
    void Command(const nlohmann::json& command) { Chrome().RaiseWebMessage(command.dump()); }
    // Every message the chrome page received, parsed.
    std::vector<nlohmann::json> Posted() {
        std::vector<nlohmann::json> messages;
        for (const std::string& text : Chrome().posted) messages.push_back(nlohmann::json::parse(text));
        return messages;
    }
    nlohmann::json LastOfType(const std::string& type) {
        std::vector<nlohmann::json> messages = Posted();
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if ((*it)["type"] == type) return *it;
        return nullptr;
    }
    std::string LogText() { return testing_support::ReadText(app::DataDir() + "/browser.log"); }

    testing_support::TempDir dir_;
    os::fake::FakeDesktop desktop_;
    engine::fake::FakeBackend engine_;
    nlohmann::json settings_ = nlohmann::json::object();
    cloud::State cloud_;
    cloud::UpdateNotice notice_;
    bool isDefault_ = false;
    std::vector<std::vector<std::string>> started_;  // every process the window started
    bool startSucceeds_ = true;
    std::unique_ptr<BrowserWindow> window_;
};

}  // namespace browser
