#include "app/folder_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::WriteText;

// Polls until the count reaches at least n, or the limit passes.
bool WaitForCount(const std::atomic<int>& count, int n, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (count.load() < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class FolderWatchTest : public ::testing::Test {
protected:
    std::string Folder() const { return dir_ / "watched"; }
    void StartWatch() {
        watch_ = std::make_unique<FolderWatch>(Folder(), [this] { ++changes_; });
        ASSERT_TRUE(watch_->Start());
    }

    TempDir dir_;
    std::atomic<int> changes_{0};
    std::unique_ptr<FolderWatch> watch_;
};

TEST_F(FolderWatchTest, AFileWrittenMovedInOrRemovedIsReportedWellWithinASecond) {
    std::filesystem::create_directory(Folder());
    StartWatch();
    std::this_thread::sleep_for(50ms);
    int seen = 0;
    for (auto change : std::vector<std::function<void()>>{
             [&] { WriteText(Folder() + "/10-a.json", "{}"); },
             [&] {
                 WriteText(dir_ / "staged.json", "{}");
                 std::filesystem::rename(dir_ / "staged.json", Folder() + "/20-b.json");
             },
             [&] { std::filesystem::remove(Folder() + "/10-a.json"); },
             [&] { std::filesystem::permissions(Folder() + "/20-b.json", std::filesystem::perms::owner_read); }}) {
        auto before = std::chrono::steady_clock::now();
        change();
        ASSERT_TRUE(WaitForCount(changes_, seen + 1, 1s)) << "change " << seen;
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
        seen = changes_.load();
        std::this_thread::sleep_for(FolderWatch::kQuiet * 2);
        EXPECT_EQ(changes_.load(), seen) << "one change, one report";
    }
}

TEST_F(FolderWatchTest, ABurstOfWritesIsReportedOnce) {
    std::filesystem::create_directory(Folder());
    StartWatch();
    for (int i = 0; i < 10; ++i) WriteText(Folder() + "/" + std::to_string(i) + ".json", "{}");
    ASSERT_TRUE(WaitForCount(changes_, 1, 1s));
    std::this_thread::sleep_for(FolderWatch::kQuiet * 3);
    EXPECT_EQ(changes_.load(), 1);
}

TEST_F(FolderWatchTest, AFolderThatAppearsLaterIsWatchedFromThen) {
    StartWatch();
    std::this_thread::sleep_for(100ms);
    std::filesystem::create_directory(Folder());
    ASSERT_TRUE(WaitForCount(changes_, 1, FolderWatch::kRetry + 1s));
    int seen = changes_.load();
    WriteText(Folder() + "/10-a.json", "{}");
    EXPECT_TRUE(WaitForCount(changes_, seen + 1, 1s));
}

TEST_F(FolderWatchTest, AFolderRemovedAndMadeAgainIsReportedBothTimes) {
    std::filesystem::create_directory(Folder());
    StartWatch();
    std::this_thread::sleep_for(50ms);
    std::filesystem::remove(Folder());
    ASSERT_TRUE(WaitForCount(changes_, 1, 1s));
    int seen = changes_.load();
    std::filesystem::create_directory(Folder());
    ASSERT_TRUE(WaitForCount(changes_, seen + 1, FolderWatch::kRetry + 1s));
    seen = changes_.load();
    WriteText(Folder() + "/10-a.json", "{}");
    EXPECT_TRUE(WaitForCount(changes_, seen + 1, 1s));
}

}  // namespace
}  // namespace app
