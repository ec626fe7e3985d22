/*
 * Test doubles for the admin panel. TestHost implements AdminHost by recording each call in public
 * fields and holding the callbacks of slow work until the test runs them. AdminFixture builds a
 * panel on the fake desktop and engine, over a settings store kept in a temporary folder. A test
 * opens a panel with Open, which creates it, completes the fake view and runs the queued engine
 * work. It then drives the page with Send or Ask and reads what the page was sent through Answer,
 * Received or AwaitReply. seen_ counts the posted messages already consumed, so that Answer
 * reports only the newer ones.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin_host.h"
#include "admin/admin_window.h"
#include "admin/login_guard.h"
#include "app/folders.h"
#include "engine/fake/fake_engine.h"
#include "os/fake/fake_desktop.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "tests/support/temp_dir.h"

namespace admin {

// The main window's side of the panel, held by the test: every call is recorded, and the
// work that finishes later waits until the test finishes it.
class TestHost : public AdminHost {
public:
    explicit TestHost(os::fake::FakeDesktop& desktop) : desktop_(desktop) {
        // A 1280x800 frame at (100,50). The placement test expects a 1040x780 panel centred on it
        // at {220,60,1260,840}: offsets of (1280-1040)/2 = 120 and (800-780)/2 = 10.
        owner.frame = os::Rect{100, 50, 1380, 850};
    }

    os::Desktop& Desktop() override { return desktop_; }
    os::Window* OwnerWindow() override { return &owner; }
    engine::Environment* Environment() override { return environment.get(); }
    const nlohmann::json& WindowSettings() const override { return windowSettings; }
    // Returns the flag and clears it, so only the first panel opened after a test sets opensUpdate
    // starts on the update view.
    bool TakeOpensUpdate() override {
        const bool opens = opensUpdate;
        opensUpdate = false;
        return opens;
    }
    // The returned function keeps the desktop loop's poster alive through its shared_ptr. Each
    // task it posts is wrapped to run only if the alive token still exists when the loop reaches
    // it; the token lives exactly as long as this host.
    WorkerPost PosterForWorkers() override {
        std::shared_ptr<os::TaskPoster> poster = desktop_.loop.Poster();
        std::weak_ptr<int> weak = alive;
        return [poster, weak](std::function<void()> task) {
            poster->PostTask([weak, task = std::move(task)] {
                if (weak.lock()) task();
            });
        };
    }
    void AdminClosed() override { ++closedCalls; }
    // Records the settings as they were before the save, then reloads windowSettings from the
    // store so that later reads see the saved values. restartAnswer becomes the reply's "restart"
    // field.
    bool ApplySettings(const nlohmann::json& previous) override {
        applied.push_back(previous);
        windowSettings = Settings::Snapshot();
        return restartAnswer;
    }
    // The callback is only stored; a test finishes the clear by calling clearing[i] with the
    // engine's result, on any thread.
    void ClearBrowsingData(std::function<void(bool)> done) override { clearing.push_back(std::move(done)); }
    void RequestClose() override { ++closeRequests; }
    // Held like clearing: the test calls done to finish the install.
    void InstallTools(bool withFfmpeg, std::function<void(bool)> done) override {
        toolInstalls.push_back({withFfmpeg, std::move(done)});
    }
    void OpenDefaultAppsSettings() override { ++defaultAppsOpened; }
    bool IsDefaultBrowser() override { return isDefault; }
    void SyncCloud() override { ++syncs; }
    cloud::State Cloud() override { return cloud; }
    updater::InstallEnvironment UpdateEnvironment() override { return updateEnvironment; }

    os::fake::FakeWindow owner{"Vandrel Browser", nullptr};
    // This queue is shared with the fake environment; RunEngine drains it.
    std::shared_ptr<engine::fake::FakeQueue> queue = std::make_shared<engine::fake::FakeQueue>();
    std::unique_ptr<engine::fake::FakeEnvironment> environment =
        std::make_unique<engine::fake::FakeEnvironment>(engine::EnvironmentOptions{}, queue);
    nlohmann::json windowSettings = nlohmann::json::object();
    bool opensUpdate = false;
    bool restartAnswer = false;
    bool isDefault = false;
    cloud::State cloud;
    updater::InstallEnvironment updateEnvironment;
    // Only its lifetime matters: PosterForWorkers tasks check it through a weak_ptr.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    std::vector<nlohmann::json> applied;
    std::vector<std::function<void(bool)>> clearing;
    struct ToolInstall {
        bool withFfmpeg = false;
        std::function<void(bool)> done;
    };
    std::vector<ToolInstall> toolInstalls;
    int closedCalls = 0;
    int closeRequests = 0;
    int defaultAppsOpened = 0;
    int syncs = 0;

private:
    os::fake::FakeDesktop& desktop_;
};

// A panel on the fake desktop and engine, over a real settings store in a temporary folder.
class AdminFixture : public ::testing::Test {
protected:
    // Folders must point into the temporary directory before the store is reset, so that Load
    // reads and writes the settings file there instead of the real one.
    void SetUp() override {
        testing_support::UseFoldersIn(dir_);
        Settings::ResetForTesting(settings::StoreSources::ForThisMachine());
        Settings::Load();
    }

    // Opens a panel on the page, as the main window does.
    AdminWindow& Open() {
        // Panels are held by unique_ptr, so a reference returned by an earlier Open stays valid
        // after later calls add more panels.
        panels_.push_back(std::make_unique<AdminWindow>(host_, guard_));
        EXPECT_TRUE(panels_.back()->Create());
        // The fake view is created pending; CompleteView finishes it, and RunEngine then runs the
        // work it queued, such as the first navigation.
        EXPECT_TRUE(host_.environment->CompleteView());
        RunEngine();
        return *panels_.back();
    }
    void RunEngine() { host_.queue->RunPending(); }
    // The newest view, which is the page of the most recently opened panel.
    engine::fake::FakeView& Page() { return *host_.environment->views.back(); }
    os::fake::FakeWindow& PanelWindow() { return *desktop_.lastOwnedWindow; }

    void Send(const nlohmann::json& message) { Page().RaiseWebMessage(message.dump()); }
    std::vector<nlohmann::json> Received() {
        std::vector<nlohmann::json> messages;
        for (const std::string& text : Page().posted) messages.push_back(nlohmann::json::parse(text));
        return messages;
    }
    // The one message that arrived since the last call; null when none or several did.
    nlohmann::json Answer() {
        // Example: with 3 messages posted and seen_ at 2, fresh is 1 and the last message is
        // parsed; with 0 or 2+ fresh messages the result is a null json.
        const size_t count = Page().posted.size();
        const size_t fresh = count - seen_;
        seen_ = count;
        return fresh == 1 ? nlohmann::json::parse(Page().posted.back()) : nlohmann::json();
    }
    nlohmann::json Ask(const nlohmann::json& message) {
        // seen_ is moved up to the current count before sending, so messages left over from
        // earlier steps never count as the reply.
        seen_ = Page().posted.size();
        Send(message);
        return Answer();
    }
    // The reply to a request that a worker thread finishes, once the UI loop has run it;
    // null when none came within the limit.
    nlohmann::json AwaitReply(int reqId) {
        // Every pass pumps the desktop loop, then scans all posted messages from the start, not
        // just new ones, and returns the first with a matching reqId. A message without reqId
        // reads as 0, so asking for 0 can match an unrelated message. It sleeps 10 ms between
        // passes, for at most 20 seconds.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            desktop_.loop.RunPending();
            for (const std::string& text : Page().posted) {
                nlohmann::json message = nlohmann::json::parse(text);
                if (message.value("reqId", 0) == reqId) return message;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }
    void SignIn() {
        // A failed ASSERT here only returns from SignIn. The calling test carries on, but it is
        // still marked as failed.
        nlohmann::json hello = Ask({{"cmd", "hello"}});
        ASSERT_EQ(hello["ok"], true);
    }

    testing_support::TempDir dir_;
    os::fake::FakeDesktop desktop_;
    TestHost host_{desktop_};
    // The LoginGuard's clock: tests move time forward by adding to now_.
    std::uint64_t now_ = 1000000;
    // One guard serves every panel the fixture opens, so lockout state outlives a panel.
    LoginGuard guard_{[this] { return now_; }};
    std::vector<std::unique_ptr<AdminWindow>> panels_;
    size_t seen_ = 0;
};

}  // namespace admin
