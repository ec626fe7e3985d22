/*
 * Gives each tab test a recording window and a fake engine whose work waits in a queue until the
 * test runs it. A tab under test talks only to RecordingHost: every callback either counts or
 * appends to a public field the test reads later. Work the tab posts is held in a deque until the
 * test calls RunTasks. TabTest points the data folders at a fresh temporary directory before
 * anything is written, so Log reads only what this test produced.
 */
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/folders.h"
#include "engine/fake/fake_engine.h"
#include "tabs/tab.h"
#include "tests/support/temp_dir.h"

namespace tabs {

// A window stand-in that records what its tab tells it.
class RecordingHost : public TabHost {
public:
    engine::Environment* Environment() override { return environment; }
    os::NativeParent Parent() override { return {}; }
    const nlohmann::json& WindowSettings() const override { return settings; }
    const std::string& PageScriptToken() const override { return token; }
    // Posted work is held rather than run, so a test can check what the tab did inside an engine
    // handler before any deferred work happens.
    void PostTask(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void OnTabReady(Tab&) override { ++ready; }
    void OnTabChanged(Tab&) override { ++changed; }
    void OnTabFullscreen(Tab&, bool) override {}
    void OpenTabForNewWindow(std::shared_ptr<engine::NewWindowDeferral> deferral) override {
        newWindows.push_back(deferral);
    }
    void CloseTab(int32_t id) override { closedIds.push_back(id); }
    void OnDownloadStarting(engine::DownloadStartingArgs&) override { ++downloads; }
    bool HandleAccelerator(engine::VirtualKey key, engine::KeyModifiers) override {
        keys.push_back(key);
        // Reports only F12 as handled, so tests can tell a key the window consumes from one it
        // passes on.
        return key == engine::kVkF12;
    }
    uint32_t OpenAppLink(const std::string& uri) override {
        appLinks.push_back(uri);
        return appLinkResult;
    }
    // The clock moves only when a test changes now, which makes time windows exact.
    uint64_t TickMs() const override { return now; }

    void RunTasks() {
        // Each task is popped before it runs, so a task that posts more work is safe, and the loop
        // also drains that new work.
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    engine::Environment* environment = nullptr;
    nlohmann::json settings = nlohmann::json::object();
    std::string token = "__ss0123456789ab";
    std::deque<std::function<void()>> tasks;
    int ready = 0;
    int changed = 0;
    std::vector<std::shared_ptr<engine::NewWindowDeferral>> newWindows;
    std::vector<int32_t> closedIds;
    std::vector<engine::VirtualKey> keys;
    int downloads = 0;
    std::vector<std::string> appLinks;
    // Returned by OpenAppLink; zero counts as success, and a test sets it nonzero to force a
    // failure.
    uint32_t appLinkResult = 0;
    uint64_t now = 1000000;
};

// A tab's world: a fake engine whose loads wait in a queue, and the recording window.
class TabTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::UseFoldersIn(dir_);
        host_.environment = &environment_;
    }
    // Returns the most recently created fake view, so a view must already exist.
    engine::fake::FakeView& View() { return *environment_.views.back(); }
    std::string Log() const { return testing_support::ReadText(app::DataDir() + "/browser.log"); }

    testing_support::TempDir dir_;
    // Declared before environment_ because members are built in declaration order and the
    // environment is given this queue.
    std::shared_ptr<engine::fake::FakeQueue> engineQueue_ = std::make_shared<engine::fake::FakeQueue>();
    engine::fake::FakeEnvironment environment_{engine::EnvironmentOptions{}, engineQueue_};
    RecordingHost host_;
};

}  // namespace tabs
