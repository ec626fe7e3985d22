#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/files.h"
#include "app/machine_protect.h"
#include "cloud/cache.h"
#include "cloud/sync_loop.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace cloud {
namespace {

using nlohmann::json;
using testing_support::TempDir;

constexpr std::int64_t kStart = 1700000000;
constexpr const char* kTestMachine = "test-machine";
const std::string kTestSecret(app::kMachineSecretBytes, 's');
constexpr const char* kGoodReply =
    R"({"success":true,"home_bg_image":"https://cdn/bg.png","ads":{"a":1},"robot_messages":["Hi"],)"
    R"("strip":{"text":"x"},"update":{"version":"4.1.0"}})";

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class CloudSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "all_proxy"}) unsetenv(name);
        httplib::Server& s = server_.server();
        s.Post("/api", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            launches_.push_back(req);
            res.status = launchStatus_;
        });
        s.Get("/api", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                contents_.push_back(req);
                released_.wait(lock, [this] { return !holdContent_; });
            }
            std::lock_guard<std::mutex> lock(mutex_);
            res.status = contentStatus_;
            res.set_content(contentBody_, "application/json");
        });
        ASSERT_TRUE(server_.Start());
        panelUrl_ = server_.Url("/api");
    }

    SyncSources Sources() {
        SyncSources s;
        s.settings = [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return settings_;
        };
        s.panelUrl = [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return panelUrl_;
        };
        s.machineId = [] { return std::string("m-1"); };
        s.cachePath = [this] { return dir_ / "cloud.dat"; };
        s.now = [this] { return now_.load(); };
        s.protect = [](std::string_view bytes) { return app::ProtectWithKeys(bytes, kTestMachine, kTestSecret); };
        s.unprotect = [](std::string_view blob) { return app::UnprotectWithKeys(blob, kTestMachine, kTestSecret); };
        s.second = std::chrono::milliseconds(1);
        return s;
    }

    static State Cached() {
        State s;
        s.homeBackground = "cached.png";
        s.robotMessages = {"from the cache"};
        return s;
    }
    void WriteCache(std::int64_t writtenAt, const std::string& machine = kTestMachine) {
        ASSERT_TRUE(app::WriteFileAtomic(dir_ / "cloud.dat",
                                         app::ProtectWithKeys(CacheText(Cached(), writtenAt), machine, kTestSecret)));
    }
    std::string CacheOnDisk() {
        auto blob = app::ReadWholeFile(dir_ / "cloud.dat");
        if (!blob) return "";
        return app::UnprotectWithKeys(*blob, kTestMachine, kTestSecret).value_or("undecipherable");
    }
    void Reply(int status, std::string body) {
        std::lock_guard<std::mutex> lock(mutex_);
        contentStatus_ = status;
        contentBody_ = std::move(body);
    }
    size_t Launches() {
        std::lock_guard<std::mutex> lock(mutex_);
        return launches_.size();
    }
    size_t Contents() {
        std::lock_guard<std::mutex> lock(mutex_);
        return contents_.size();
    }

    TempDir dir_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool holdContent_ = false;
    json settings_ = {{"ui_language", "en"}, {"offline_grace_hours", 168}, {"panel_sync_interval", 300}};
    std::string panelUrl_;
    std::atomic<std::int64_t> now_{kStart};
    int launchStatus_ = 200;
    int contentStatus_ = 200;
    std::string contentBody_ = kGoodReply;
    std::vector<httplib::Request> launches_;
    std::vector<httplib::Request> contents_;
    testing_support::LocalHttpServer server_;
};

TEST_F(CloudSyncTest, NoPanelUrlMakesNoRequestAndAnnouncesOnce) {
    panelUrl_ = "";
    SyncLoop loop(Sources());
    int notices = 0;
    loop.SetNotice([&] { ++notices; });
    EXPECT_TRUE(loop.PassAndStore());
    EXPECT_FALSE(loop.PassAndStore());
    State s = loop.Snapshot();
    EXPECT_TRUE(s.loaded);
    EXPECT_FALSE(s.offline);
    EXPECT_TRUE(SameContent(s, State{}));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(Launches() + Contents(), 0u);
    EXPECT_FALSE(app::IsFile(dir_ / "cloud.dat"));
}

TEST_F(CloudSyncTest, LaunchIsAnnouncedThenContentAskedWithItsHeaders) {
    SyncLoop loop(Sources());
    loop.PassAndStore();
    ASSERT_EQ(Launches(), 1u);
    ASSERT_EQ(Contents(), 1u);
    EXPECT_EQ(launches_[0].body, R"({"event":"launch","machine_id":"m-1","version":"4.0.4"})");
    EXPECT_EQ(launches_[0].get_header_value("Content-Type"), "application/json");
    const httplib::Request& get = contents_[0];
    EXPECT_EQ(get.get_param_value("lang"), "en");
    EXPECT_EQ(get.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(get.get_header_value("X-Machine-Id"), "m-1");
    EXPECT_EQ(get.get_header_value("X-Browser-Version"), "4.0.4");
    EXPECT_EQ(get.get_header_value("User-Agent"), "VandrelBrowser/4.0.4");
}

TEST_F(CloudSyncTest, PanelUrlWithAQueryGetsTheLanguageAfterAnAmpersand) {
    panelUrl_ += "?key=k1";
    settings_["ui_language"] = "xx";
    SyncLoop loop(Sources());
    loop.PassAndStore();
    ASSERT_EQ(Contents(), 1u);
    EXPECT_EQ(contents_[0].get_param_value("key"), "k1");
    EXPECT_EQ(contents_[0].get_param_value("lang"), "ar");
    ASSERT_EQ(Launches(), 1u);
    EXPECT_EQ(launches_[0].get_param_value("key"), "k1");
    EXPECT_FALSE(launches_[0].has_param("lang"));
}

TEST_F(CloudSyncTest, LaunchIsSentAgainUntilA2xxAnswer) {
    launchStatus_ = 500;
    SyncLoop loop(Sources());
    loop.PassAndStore();
    loop.PassAndStore();
    EXPECT_EQ(Launches(), 2u);
    launchStatus_ = 204;
    loop.PassAndStore();
    loop.PassAndStore();
    loop.PassAndStore();
    EXPECT_EQ(Launches(), 3u);
    EXPECT_EQ(Contents(), 5u);
}

TEST_F(CloudSyncTest, GoodReplyFillsTheStateAndTheCache) {
    SyncLoop loop(Sources());
    loop.PassAndStore();
    State s = loop.Snapshot();
    EXPECT_TRUE(s.loaded);
    EXPECT_FALSE(s.offline);
    EXPECT_EQ(s.homeBackground, "https://cdn/bg.png");
    EXPECT_EQ(s.update, json::parse(R"({"version":"4.1.0"})"));
    EXPECT_EQ(CacheOnDisk(),
              R"({"ads":{"a":1},"bg":"https://cdn/bg.png","robot":["Hi"],"strip":{"text":"x"},"ts":1700000000,)"
              R"("update":{"version":"4.1.0"}})");
}

TEST_F(CloudSyncTest, TwoIdenticalRepliesAnnounceOnceButRewriteTheCache) {
    SyncLoop loop(Sources());
    int notices = 0;
    loop.SetNotice([&] { ++notices; });
    loop.PassAndStore();
    now_ = kStart + 300;
    loop.PassAndStore();
    EXPECT_EQ(notices, 1);
    EXPECT_NE(CacheOnDisk().find("\"ts\":1700000300"), std::string::npos);
    Reply(200, R"({"success":true,"robot_messages":["changed"]})");
    loop.PassAndStore();
    EXPECT_EQ(notices, 2);
}

TEST_F(CloudSyncTest, GoingOfflineIsAChange) {
    SyncLoop loop(Sources());
    int notices = 0;
    loop.SetNotice([&] { ++notices; });
    loop.PassAndStore();
    Reply(503, "");
    loop.PassAndStore();
    EXPECT_EQ(notices, 2);
    State s = loop.Snapshot();
    EXPECT_TRUE(s.offline);
    // The cache written by the first pass is fresh, so the content stays.
    EXPECT_EQ(s.homeBackground, "https://cdn/bg.png");
}

struct OfflineCase {
    const char* name;
    std::int64_t cacheWrittenAt;
    bool cacheUsed;
};

class CloudOfflineTest : public CloudSyncTest, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(CloudOfflineTest, PanelDownUsesTheCacheOnlyWithinItsAgeRules) {
    Reply(503, "down");
    WriteCache(GetParam().cacheWrittenAt);
    SyncLoop loop(Sources());
    loop.PassAndStore();
    State s = loop.Snapshot();
    EXPECT_TRUE(s.loaded);
    EXPECT_TRUE(s.offline);
    State expected = GetParam().cacheUsed ? Cached() : State{};
    expected.offline = true;
    EXPECT_TRUE(SameContent(s, expected)) << s.homeBackground;
}

INSTANTIATE_TEST_SUITE_P(Ages, CloudOfflineTest,
                         ::testing::Values(OfflineCase{"HundredHoursOld", kStart - 100 * 3600, true},
                                           OfflineCase{"TwoHundredHoursOld", kStart - 200 * 3600, false},
                                           OfflineCase{"HalfAnHourAhead", kStart + 1800, true},
                                           OfflineCase{"TwoHoursAhead", kStart + 7200, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CloudSyncTest, UnreachablePanelUsesTheCache) {
    panelUrl_ = "http://127.0.0.1:1/api";
    WriteCache(kStart - 100 * 3600);
    SyncLoop loop(Sources());
    loop.PassAndStore();
    State s = loop.Snapshot();
    EXPECT_TRUE(s.offline);
    EXPECT_EQ(s.homeBackground, "cached.png");
}

TEST_F(CloudSyncTest, CacheOfAnotherMachineIsIgnored) {
    Reply(503, "");
    WriteCache(kStart, "another-machine");
    SyncLoop loop(Sources());
    loop.PassAndStore();
    EXPECT_EQ(loop.Snapshot().homeBackground, "");
    EXPECT_TRUE(loop.Snapshot().offline);
}

struct BadReplyCase {
    const char* name;
    std::string body;
};

class CloudBadReplyTest : public CloudSyncTest, public ::testing::WithParamInterface<BadReplyCase> {};

TEST_P(CloudBadReplyTest, FallsBackToTheCacheAndKeepsSyncing) {
    Reply(200, GetParam().body);
    WriteCache(kStart - 3600);
    SyncLoop loop(Sources());
    loop.PassAndStore();
    State s = loop.Snapshot();
    EXPECT_TRUE(s.offline);
    EXPECT_EQ(s.homeBackground, "cached.png");
    Reply(200, kGoodReply);
    loop.PassAndStore();
    EXPECT_FALSE(loop.Snapshot().offline);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CloudBadReplyTest,
    ::testing::Values(BadReplyCase{"SuccessFalse", R"({"success":false,"home_bg_image":"x"})"},
                      BadReplyCase{"SuccessAsText", R"({"success":"yes"})"},
                      BadReplyCase{"BackgroundAsNumber", R"({"success":true,"home_bg_image":1})"},
                      BadReplyCase{"NotJson", "<html>gateway</html>"},
                      BadReplyCase{"Truncated", R"({"success":true,"ads":{"x":[1,2)"},
                      BadReplyCase{"DeeplyNested", std::string(100000, '[') + std::string(100000, ']')},
                      BadReplyCase{"AboveTheSizeCap", R"({"success":true,"ads":{"x":")" +
                                                          std::string(17 * 1024 * 1024, 'a') + "\"}}"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CloudSyncTest, SyncNowDuringAPassStartsTheNextOneRightAfter) {
    SyncSources sources = Sources();
    sources.second = std::chrono::milliseconds(1000);
    SyncLoop loop(sources);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holdContent_ = true;
    }
    std::thread thread([&] { loop.Run(); });
    ASSERT_TRUE(WaitFor([&] { return Contents() == 1; }));
    loop.Wake();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holdContent_ = false;
    }
    released_.notify_all();
    // With a 300 s interval, only the wake can bring the second pass this soon.
    EXPECT_TRUE(WaitFor([&] { return Contents() == 2; }, std::chrono::seconds(20)));
    loop.Stop();
    thread.join();
    EXPECT_TRUE(loop.Snapshot().loaded);
}

TEST_F(CloudSyncTest, LoopRepeatsAfterTheIntervalOfAtLeastAMinute) {
    settings_["panel_sync_interval"] = 10;
    SyncLoop loop(Sources());  // a "second" of 1 ms: 60 ms between passes
    std::thread thread([&] { loop.Run(); });
    EXPECT_TRUE(WaitFor([&] { return Contents() >= 3; }));
    loop.Stop();
    thread.join();
}

}  // namespace
}  // namespace cloud
