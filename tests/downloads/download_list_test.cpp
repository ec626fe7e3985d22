#include <gtest/gtest.h>

#include "tests/downloads/manager_fixture.h"

namespace downloads {
namespace {

class DownloadListTest : public testing::ManagerFixture {
protected:
    void Finish(const std::shared_ptr<DownloadItem>& item, const char* state = kStateDone) {
        manager->Locked([&] { item->state = state; });
    }
};

TEST_F(DownloadListTest, IdsCountUpFromOneAndAreNeverReused) {
    auto a = manager->AddItem(kKindFile, "a", "");
    auto b = manager->AddItem(kKindVideo, "b", "");
    Finish(a);
    Finish(b);
    manager->ClearFinished();
    auto c = manager->AddItem(kKindTool, "c", "");
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    EXPECT_EQ(c->id, 3);
    EXPECT_EQ(manager->FindItem(3), c);
    EXPECT_EQ(manager->FindItem(1), nullptr);
}

TEST_F(DownloadListTest, FiftyFirstEntryPushesOutTheOldestFinishedOne) {
    for (int i = 0; i < 50; ++i) Finish(manager->AddItem(kKindFile, "f" + std::to_string(i), ""));
    manager->AddItem(kKindFile, "new", "");
    nlohmann::json items = manager->ItemsJson();
    ASSERT_EQ(items.size(), 50u);
    EXPECT_EQ(items.back()["id"], 2);
    EXPECT_EQ(items.front()["id"], 51);
}

TEST_F(DownloadListTest, RunningEntriesAreNeverPushedOut) {
    for (int i = 0; i < 50; ++i) manager->AddItem(kKindFile, "f" + std::to_string(i), "");
    manager->AddItem(kKindFile, "new", "");
    EXPECT_EQ(manager->ItemsJson().size(), 51u);
}

TEST_F(DownloadListTest, OldestFinishedGoesEvenWhenNewerRunningOnesAreOlder) {
    auto first = manager->AddItem(kKindFile, "running", "");
    for (int i = 0; i < 49; ++i) manager->AddItem(kKindFile, "r", "");
    Finish(manager->FindItem(30), kStateFailed);
    manager->AddItem(kKindFile, "new", "");
    EXPECT_EQ(manager->ItemsJson().size(), 50u);
    EXPECT_EQ(manager->FindItem(30), nullptr);
    EXPECT_EQ(manager->FindItem(1), first);
}

TEST_F(DownloadListTest, ClearFinishedKeepsRunningEntriesInOrder) {
    std::vector<std::shared_ptr<DownloadItem>> items;
    for (int i = 0; i < 5; ++i) items.push_back(manager->AddItem(kKindFile, "f", ""));
    Finish(items[0]);
    Finish(items[2], kStateCancelled);
    Finish(items[4], kStateFailed);
    manager->ClearFinished();
    nlohmann::json list = manager->ItemsJson();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], 4);
    EXPECT_EQ(list[1]["id"], 2);
}

TEST_F(DownloadListTest, ItemsAreSentNewestFirstWithTheTenMembersOnly) {
    manager->AddItem(kKindFile, "old.pdf", dir / "old.pdf");
    auto item = manager->AddItem(kKindVideo, "Клип", "");
    manager->Locked([&] {
        item->url = "https://video.example/watch";
        item->received = 5000000000;
        item->total = 6000000000;
        item->percent = 42.7;
        item->speed = "1.50MiB/s";
        item->eta = "00:13";
        item->error = "";
    });
    nlohmann::json items = manager->ItemsJson();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].dump(),
              R"({"error":"","eta":"00:13","id":2,"kind":"video","name":"Клип","percent":42.7,)"
              R"("received":5000000000,"speed":"1.50MiB/s","state":"progress","total":6000000000})");
    EXPECT_EQ(items[1]["percent"], -1.0);
    EXPECT_TRUE(items[1]["received"].is_number_unsigned());
}

TEST_F(DownloadListTest, ManyChangesBetweenTwoHandledMessagesSendTheListOnce) {
    auto item = manager->AddItem(kKindFile, "a", "");
    for (int i = 0; i < 100; ++i) manager->NotifyChanged();
    auto lists = Sent("downloads");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]["items"].size(), 1u);

    manager->NotifyChanged();
    manager->NotifyChanged();
    EXPECT_EQ(Sent("downloads").size(), 2u);
}

TEST_F(DownloadListTest, BuildingTheListForReadyLetsTheNextChangePostAgain) {
    manager->AddItem(kKindFile, "a", "");
    manager->SendItems();  // the page said "ready" before the posted message ran
    manager->AddItem(kKindFile, "b", "");
    auto lists = Sent("downloads");
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists.back()["items"].size(), 2u);
}

TEST_F(DownloadListTest, ChangesFromManyThreadsAreAllInTheListThatIsSent) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([this] {
            for (int i = 0; i < 10; ++i) manager->AddItem(kKindVideo, "v", "");
        });
    for (auto& worker : workers) worker.join();
    auto lists = Sent("downloads");
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back()["items"].size(), 40u);
}

TEST_F(DownloadListTest, DetachedManagerPostsNothing) {
    manager->AddItem(kKindFile, "a", "");
    manager->Detach();
    manager->AddItem(kKindFile, "b", "");
    EXPECT_TRUE(Sent("downloads").empty());
}

}  // namespace
}  // namespace downloads
