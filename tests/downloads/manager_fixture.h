#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/folders.h"
#include "downloads/download_manager.h"
#include "os/fake/fake_desktop.h"
#include "tests/support/temp_dir.h"

namespace downloads::testing {

// A manager owned by a pretend window: a fake loop, settings the test sets, and records
// of what reached the chrome page and the desktop.
class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app::SetFolderBasesForTesting({dir / "machine", dir / "data", dir / "config", dir / "home"});
        settings = {{"download_path", dir / "dl"}};
        DownloadOwner owner;
        owner.loop = &loop;
        owner.settings = [this] { return settings; };
        owner.postToChrome = [this](const nlohmann::json& message) { chrome.push_back(message); };
        owner.openFile = [this](const std::string& path) { opened.push_back(path); };
        owner.showInFolder = [this](const std::string& path) { shown.push_back(path); };
        owner.openFolder = [this](const std::string& path) { folders.push_back(path); };
        DownloadConfig config;
        config.tickMs = [this] { return now.load(); };
        config.toolFolders = ToolFolders{dir / "exe", dir / "tools"};
        config.toolsBaseUrl = ToolsBaseUrl();
        config.proxyPort = ProxyPort();
        manager = DownloadManager::Create(std::move(owner), std::move(config));
    }

    void TearDown() override { manager->Detach(); }

    // Where the tools are fetched from; nothing listens on the default.
    virtual std::string ToolsBaseUrl() { return "http://127.0.0.1:1"; }
    // The proxy video downloads go through; none by default.
    virtual int ProxyPort() { return 0; }

    // Messages of one type the chrome page received, after running the loop.
    std::vector<nlohmann::json> Sent(const std::string& type) {
        loop.RunPending();
        std::vector<nlohmann::json> found;
        for (const auto& message : chrome)
            if (message.value("type", "") == type) found.push_back(message);
        return found;
    }
    std::vector<std::string> Toasts() {
        std::vector<std::string> keys;
        for (const auto& message : Sent("toast")) keys.push_back(message["key"]);
        return keys;
    }

    std::string State(const std::shared_ptr<DownloadItem>& item) {
        return manager->Locked([&] { return item->state; });
    }
    // Waits for a worker to finish the entry, running the loop meanwhile as the UI would.
    bool WaitUntilFinished(const std::shared_ptr<DownloadItem>& item, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return WaitFor([&] { return State(item) != kStateProgress; }, limit);
    }
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            loop.RunPending();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    testing_support::TempDir dir;
    os::fake::FakeUiLoop loop;
    nlohmann::json settings;
    std::vector<nlohmann::json> chrome;
    std::vector<std::string> opened, shown, folders;
    std::atomic<uint64_t> now{1000000};
    std::shared_ptr<DownloadManager> manager;
};

}  // namespace downloads::testing
