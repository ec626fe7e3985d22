#include <gtest/gtest.h>

#include <filesystem>

#include "app/files.h"
#include "engine/fake/fake_engine.h"
#include "tests/downloads/manager_fixture.h"

namespace downloads {
namespace {

using engine::fake::FakeDownloadOperation;
using engine::fake::FakeView;
using testing_support::WriteText;

// What a tab does with the event: hand it to the window's manager.
class ForwardingDelegate : public engine::ViewDelegate {
public:
    explicit ForwardingDelegate(DownloadManager& manager) : manager_(manager) {}
    void DownloadStarting(engine::DownloadStartingArgs& args) override { manager_.OnDownloadStarting(args); }

private:
    DownloadManager& manager_;
};

class EngineDownloadTest : public testing::ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        delegate = std::make_unique<ForwardingDelegate>(*manager);
        view = std::make_unique<FakeView>(engine::ViewOptions{}, delegate.get());
    }

    std::shared_ptr<FakeDownloadOperation> Operation(const std::string& uri, const std::string& mime = "application/pdf",
                                                     int64_t total = 0) {
        return std::make_shared<FakeDownloadOperation>(uri, mime, total);
    }
    // Starts a download and returns its entry (null when refused).
    std::shared_ptr<DownloadItem> Start(const std::shared_ptr<FakeDownloadOperation>& operation,
                                        const std::string& suggested, engine::DownloadStartingArgs* out = nullptr) {
        engine::DownloadStartingArgs args = view->RaiseDownloadStarting(operation, suggested);
        if (out) *out = args;
        if (args.cancel) return nullptr;
        return LastItem();
    }
    std::shared_ptr<DownloadItem> LastItem() {
        nlohmann::json items = manager->ItemsJson();
        return items.empty() ? nullptr : manager->FindItem(items[0]["id"]);
    }

    std::unique_ptr<ForwardingDelegate> delegate;
    std::unique_ptr<FakeView> view;
};

TEST_F(EngineDownloadTest, FileLandsInTheDownloadFolderUnderItsOwnNameThenNumbered) {
    engine::DownloadStartingArgs args;
    auto first = Start(Operation("https://example.com/files/report.pdf"), "/engine/suggests/report.pdf", &args);
    ASSERT_TRUE(first);
    EXPECT_EQ(args.resultFilePath, dir / "dl/report.pdf");
    EXPECT_TRUE(args.handled);
    EXPECT_FALSE(args.cancel);
    EXPECT_EQ(Sent("downloadStarted").size(), 1u);
    manager->Locked([&] {
        EXPECT_EQ(first->kind, "file");
        EXPECT_EQ(first->name, "report.pdf");
        EXPECT_EQ(first->path, dir / "dl/report.pdf");
        EXPECT_EQ(first->url, "https://example.com/files/report.pdf");
        EXPECT_EQ(first->state, "progress");
    });

    WriteText(dir / "dl/report.pdf", "first");
    auto second = Start(Operation("https://example.com/files/report.pdf"), "report.pdf", &args);
    ASSERT_TRUE(second);
    EXPECT_EQ(args.resultFilePath, dir / "dl/report (1).pdf");
    EXPECT_EQ(manager->Locked([&] { return second->name; }), "report (1).pdf");
}

struct PolicyCase {
    const char* name;
    nlohmann::json settings;
    std::string uri;
    std::string mime;
    std::string suggested;
    std::string toast;  // empty: the download starts
};

class EngineDownloadPolicyTest : public EngineDownloadTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(EngineDownloadPolicyTest, RefusesByTheFirstMatchingRule) {
    const PolicyCase& c = GetParam();
    for (auto& [key, value] : c.settings.items()) settings[key] = value;
    engine::DownloadStartingArgs args;
    auto item = Start(Operation(c.uri, c.mime), c.suggested, &args);
    if (c.toast.empty()) {
        EXPECT_FALSE(args.cancel);
        EXPECT_TRUE(item);
        EXPECT_TRUE(Toasts().empty());
        EXPECT_EQ(Sent("downloadStarted").size(), 1u);
    } else {
        EXPECT_TRUE(args.cancel);
        EXPECT_FALSE(args.handled);
        EXPECT_EQ(Toasts(), std::vector<std::string>{c.toast});
        EXPECT_TRUE(manager->ItemsJson().empty());
        EXPECT_TRUE(Sent("downloadStarted").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineDownloadPolicyTest,
    ::testing::Values(
        PolicyCase{"VideoUrlWithQueryWhilePlaybackBlocked", {{"block_video_playback", true}},
                   "https://cdn.example/clip.mp4?x=1", "application/octet-stream", "download", "video_blocked"},
        PolicyCase{"PlaybackBlockComesBeforeDownloadsDisabled",
                   {{"block_video_playback", true}, {"downloads_enabled", false}},
                   "https://cdn.example/a", "video/mp4", "a", "video_blocked"},
        PolicyCase{"PlaybackBlockLeavesOtherFiles", {{"block_video_playback", true}},
                   "https://example.com/report.pdf", "application/pdf", "report.pdf", ""},
        PolicyCase{"DownloadsDisabled", {{"downloads_enabled", false}}, "https://example.com/report.pdf",
                   "application/pdf", "report.pdf", "downloads_disabled"},
        PolicyCase{"VideoDownloadsDisabledByFileName", {{"video_download_enabled", false}},
                   "https://example.com/get?id=3", "application/octet-stream", "/x/movie.MKV",
                   "video_downloads_disabled"},
        PolicyCase{"VideoDownloadsDisabledByMimeTypeInCapitals", {{"video_download_enabled", false}},
                   "https://example.com/get", "Video/MP4", "get", "video_downloads_disabled"},
        PolicyCase{"VideoDownloadsDisabledLeavesOtherFiles", {{"video_download_enabled", false}},
                   "https://example.com/report.pdf", "application/pdf", "report.pdf", ""},
        PolicyCase{"VideoAllowedByDefault", {}, "https://example.com/clip.webm", "video/webm", "clip.webm", ""},
        PolicyCase{"SettingsOfTheWrongTypeReadAsDefaults", {{"downloads_enabled", "no"}},
                   "https://example.com/report.pdf", "application/pdf", "report.pdf", ""}),
    [](const auto& info) { return info.param.name; });

struct ContentPolicyCase {
    const char* name;
    std::string uri;
    std::string responseUri;  // after redirects; empty before the response
    std::string error;        // empty: the download starts
};

class EngineDownloadContentPolicyTest : public EngineDownloadTest,
                                        public ::testing::WithParamInterface<ContentPolicyCase> {};

// However the download started (the context menu asks for none of the tab's navigation
// checks), a refused one is listed as failed with its reason and nothing is saved.
TEST_P(EngineDownloadContentPolicyTest, IsJudgedOnItsAddressAndWhereItsResponseCameFrom) {
    const ContentPolicyCase& c = GetParam();
    settings["blocked_sites"] = {"blocked.example"};
    settings["blocked_keywords"] = {"casino"};
    settings["blocked_reels"] = {{"tiktok_block", true}};
    auto operation = Operation(c.uri);
    operation->responseUri = c.responseUri;
    engine::DownloadStartingArgs args = view->RaiseDownloadStarting(operation, "file.zip");
    auto item = LastItem();
    ASSERT_TRUE(item);
    if (c.error.empty()) {
        EXPECT_FALSE(args.cancel);
        EXPECT_EQ(manager->Locked([&] { return item->state; }), "progress");
        return;
    }
    EXPECT_TRUE(args.cancel);
    EXPECT_FALSE(args.handled);
    manager->Locked([&] {
        EXPECT_EQ(item->state, "failed");
        EXPECT_EQ(item->error, c.error);
        EXPECT_EQ(item->path, "");
        EXPECT_EQ(item->url, c.uri);
        EXPECT_FALSE(item->operation);
    });
    EXPECT_EQ(manager->ItemsJson()[0]["state"], "failed");
    EXPECT_TRUE(Sent("downloadStarted").empty());
    EXPECT_EQ(Toasts(), std::vector<std::string>{"download_blocked"});
    EXPECT_FALSE(std::filesystem::exists(dir / "dl/file.zip"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineDownloadContentPolicyTest,
    ::testing::Values(
        ContentPolicyCase{"Allowed", "https://files.example/file.zip", "https://files.example/file.zip", ""},
        ContentPolicyCase{"BlockedSite", "http://blocked.example/file.zip", "", "blocked"},
        ContentPolicyCase{"BlockedSubdomain", "https://dl.blocked.example/file.zip", "", "blocked"},
        ContentPolicyCase{"KeywordInThePath", "https://files.example/casino/file.zip", "", "blocked"},
        ContentPolicyCase{"RedirectedToABlockedSite", "https://files.example/get?id=1",
                          "https://blocked.example/file.zip", "blocked"},
        ContentPolicyCase{"ShortVideoService", "https://www.tiktok.com/@a/video/1", "", "reels"}),
    [](const auto& info) { return info.param.name; });

TEST_F(EngineDownloadTest, ProgressMeasuresSpeedAndTimeLeftAtMostOncePerSecond) {
    const int64_t perSecond = 1572864;
    auto operation = Operation("https://example.com/big.iso", "application/octet-stream", perSecond * 201);
    auto item = Start(operation, "big.iso");
    ASSERT_TRUE(item);
    EXPECT_EQ(manager->Locked([&] { return item->total; }), perSecond * 201);

    now += 400;
    operation->Receive(perSecond / 2, perSecond * 201);
    manager->Locked([&] {
        EXPECT_EQ(item->received, perSecond / 2);
        EXPECT_EQ(item->speed, "");
        EXPECT_EQ(item->eta, "");
    });

    now += 600;
    operation->Receive(perSecond, perSecond * 201);
    manager->Locked([&] {
        EXPECT_EQ(item->speed, "1.5 MB/s");
        EXPECT_EQ(item->eta, "3m 20s");
    });

    now += 999;
    operation->Receive(perSecond + 20480, perSecond * 201);
    manager->Locked([&] {
        EXPECT_EQ(item->received, perSecond + 20480);
        EXPECT_EQ(item->speed, "1.5 MB/s");
    });

    now += 1;
    operation->Receive(perSecond + 20480, perSecond * 201);
    manager->Locked([&] {
        EXPECT_EQ(item->speed, "20 KB/s");
        EXPECT_EQ(item->eta, "255m 59s");
    });

    now += 1000;
    operation->Receive(perSecond + 20480, perSecond * 201);
    manager->Locked([&] {
        EXPECT_EQ(item->speed, "0 KB/s");
        EXPECT_EQ(item->eta, "255m 59s") << "a stalled download keeps its last time left";
    });
}

TEST_F(EngineDownloadTest, UnknownSizeShowsSpeedButNoTimeLeftAndTakesTheReceivedCountWhenDone) {
    auto operation = Operation("https://example.com/stream.bin", "application/octet-stream", -1);
    auto item = Start(operation, "stream.bin");
    ASSERT_TRUE(item);
    now += 1000;
    operation->Receive(20480, -1);
    operation->Complete();
    manager->Locked([&] {
        EXPECT_EQ(item->speed, "20 KB/s");
        EXPECT_EQ(item->eta, "");
        EXPECT_EQ(item->state, "done");
        EXPECT_EQ(item->total, 20480);
        EXPECT_EQ(item->operation, nullptr);
    });
}

TEST_F(EngineDownloadTest, MoreThanAnnouncedLeavesNoTimeToWait) {
    auto operation = Operation("https://example.com/a.zip", "application/zip", 1000);
    auto item = Start(operation, "a.zip");
    now += 1000;
    operation->Receive(300000, 1000);
    EXPECT_EQ(manager->Locked([&] { return item->eta; }), "0s");
}

struct EndCase {
    const char* name;
    bool complete;
    engine::DownloadInterruptReason reason;
    std::string state;
};

class EngineDownloadEndTest : public EngineDownloadTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EngineDownloadEndTest, StateFollowsTheEngineAndTheOperationIsReleased) {
    auto operation = Operation("https://example.com/a.zip", "application/zip", 10);
    std::weak_ptr<FakeDownloadOperation> weak = operation;
    auto item = Start(operation, "a.zip");
    ASSERT_TRUE(item);
    operation->Receive(10, 10);
    if (GetParam().complete)
        operation->Complete();
    else
        operation->Interrupt(GetParam().reason);
    EXPECT_EQ(State(item), GetParam().state);
    operation.reset();
    EXPECT_TRUE(weak.expired());
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineDownloadEndTest,
                         ::testing::Values(EndCase{"Completed", true, engine::kInterruptNone, "done"},
                                           EndCase{"UserCancelled", false, engine::kInterruptUserCanceled, "cancelled"},
                                           EndCase{"NetworkFailed", false, engine::kInterruptNetworkFailed, "failed"},
                                           EndCase{"FileFailed", false, engine::kInterruptFileFailed, "failed"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(EngineDownloadTest, CancelAsksTheEngineAndTheEngineEventRecordsIt) {
    auto operation = Operation("https://example.com/a.zip");
    auto item = Start(operation, "a.zip");
    std::weak_ptr<FakeDownloadOperation> weak = operation;
    operation.reset();  // the entry holds the only reference while it runs
    manager->Cancel(item->id);
    EXPECT_TRUE(item->cancelled);
    EXPECT_EQ(State(item), "cancelled");
    EXPECT_TRUE(weak.expired());
}

TEST_F(EngineDownloadTest, CancelOnAFinishedEntryDoesNothing) {
    auto operation = Operation("https://example.com/a.zip");
    auto item = Start(operation, "a.zip");
    operation->Complete();
    manager->Cancel(item->id);
    EXPECT_EQ(operation->cancelCalls, 0);
    EXPECT_FALSE(item->cancelled);
    EXPECT_EQ(State(item), "done");
}

TEST_F(EngineDownloadTest, EventsForAnEntryThatLeftTheListAreIgnored) {
    auto operation = Operation("https://example.com/a.zip");
    auto item = Start(operation, "a.zip");
    operation->Interrupt(engine::kInterruptNetworkFailed);
    manager->ClearFinished();
    item.reset();
    operation->Receive(5, 5);
    operation->Complete();
    EXPECT_TRUE(manager->ItemsJson().empty());
}

TEST_F(EngineDownloadTest, EventsAfterTheManagerIsGoneAreIgnored) {
    auto operation = Operation("https://example.com/a.zip");
    Start(operation, "a.zip");
    manager->Detach();
    manager.reset();
    operation->Receive(5, 5);
    operation->Complete();
    manager = DownloadManager::Create({}, {});  // for TearDown
}

TEST_F(EngineDownloadTest, OpenOnlyFinishedFiles) {
    auto done = Start(Operation("https://e.com/a.pdf"), "a.pdf");
    auto running = Start(Operation("https://e.com/b.pdf"), "b.pdf");
    auto failedOperation = Operation("https://e.com/c.pdf");
    auto failed = Start(failedOperation, "c.pdf");
    auto cancelledOperation = Operation("https://e.com/d.pdf");
    auto cancelled = Start(cancelledOperation, "d.pdf");
    std::static_pointer_cast<FakeDownloadOperation>(manager->Locked([&] { return done->operation; }))->Complete();
    failedOperation->Interrupt(engine::kInterruptNetworkFailed);
    cancelledOperation->Cancel();
    for (const auto& item : {done, running, failed, cancelled}) manager->Open(item->id);
    manager->Open(999);
    EXPECT_EQ(opened, std::vector<std::string>{dir / "dl/a.pdf"});
}

TEST_F(EngineDownloadTest, ShowInFolderSelectsTheFileOrOpensTheFolderWhenItIsGone) {
    auto item = Start(Operation("https://e.com/a.pdf"), "a.pdf");
    WriteText(dir / "dl/a.pdf", "x");
    manager->ShowInFolder(item->id);
    EXPECT_EQ(shown, std::vector<std::string>{dir / "dl/a.pdf"});
    ::unlink((dir / "dl/a.pdf").c_str());
    manager->ShowInFolder(item->id);
    EXPECT_EQ(folders, std::vector<std::string>{dir / "dl"});
}

}  // namespace
}  // namespace downloads
