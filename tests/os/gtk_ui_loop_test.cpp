#include "os/gtk/gtk_ui_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace os::gtk {
namespace {

// Ends the loop after `ms` even if the test's own condition never comes.
void QuitAfter(GtkUiLoop& loop, unsigned ms) { loop.StartTimer(999, ms, false, [&loop] { loop.Quit(); }); }

TEST(GtkUiLoopTest, TasksPostedFromManyThreadsAllRunOnTheLoopThreadInEachPostersOrder) {
    GtkUiLoop loop;
    const std::thread::id uiThread = std::this_thread::get_id();
    std::vector<std::pair<int, int>> ran;
    std::atomic<bool> wrongThread{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i)
                loop.PostTask([&, t, i] {
                    if (std::this_thread::get_id() != uiThread) wrongThread = true;
                    ran.emplace_back(t, i);
                    if (ran.size() == 1000) loop.Quit();
                });
        });
    }
    for (auto& p : posters) p.join();
    QuitAfter(loop, 10000);
    loop.Run();
    ASSERT_EQ(ran.size(), 1000u);
    EXPECT_FALSE(wrongThread);
    int last[4] = {-1, -1, -1, -1};
    for (auto [t, i] : ran) {
        EXPECT_EQ(i, last[t] + 1);
        last[t] = i;
    }
}

TEST(GtkUiLoopTest, RestartingATimerIdReplacesItAndKillingStopsIt) {
    GtkUiLoop loop;
    int first = 0, second = 0, killed = 0, repeats = 0;
    loop.StartTimer(7, 30, false, [&] { ++first; });
    loop.StartTimer(7, 60, false, [&] { ++second; });
    loop.StartTimer(8, 30, false, [&] { ++killed; });
    loop.KillTimer(8);
    loop.StartTimer(9, 20, true, [&] {
        if (++repeats == 3) loop.KillTimer(9);
    });
    QuitAfter(loop, 300);
    loop.Run();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(killed, 0);
    EXPECT_EQ(repeats, 3);
}

TEST(GtkUiLoopTest, OneShotHandlerMayStartItsOwnIdAgain) {
    GtkUiLoop loop;
    int fired = 0;
    std::function<void()> again = [&] {
        if (++fired < 3) loop.StartTimer(42, 10, false, again);
    };
    loop.StartTimer(42, 10, false, again);
    QuitAfter(loop, 300);
    loop.Run();
    EXPECT_EQ(fired, 3);
}

TEST(GtkUiLoopTest, QuitBeforeRunMakesRunReturnAtOnce) {
    GtkUiLoop loop;
    bool ran = false;
    loop.PostTask([&ran] { ran = true; });
    loop.Quit();
    std::atomic<bool> returned{false};
    std::thread watchdog([&returned] {
        for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned) std::abort();  // a hang would otherwise stall the whole suite
    });
    loop.Run();
    returned = true;
    watchdog.join();
    EXPECT_FALSE(ran);

    // The quit was spent on that run: the next one runs until its own.
    loop.PostTask([&] {
        ran = true;
        loop.Quit();
    });
    loop.Run();
    EXPECT_TRUE(ran);
}

TEST(GtkUiLoopTest, APosterOutlivesItsLoopAndDropsWhatComesLater) {
    std::shared_ptr<TaskPoster> poster;
    bool ranWhileAlive = false;
    {
        GtkUiLoop loop;
        poster = loop.Poster();
        EXPECT_TRUE(loop.OnUiThread());
        poster->PostTask([&] {
            ranWhileAlive = true;
            loop.Quit();
        });
        std::thread([&loop] { EXPECT_FALSE(loop.OnUiThread()); }).join();
        loop.Run();
    }
    EXPECT_TRUE(ranWhileAlive);
    auto owned = std::make_shared<int>(1);
    std::thread([&] { poster->PostTask([owned] {}); }).join();
    EXPECT_EQ(owned.use_count(), 1);
}

TEST(GtkUiLoopTest, TasksLeftWhenTheLoopGoesAreFreedUnrun) {
    auto owned = std::make_shared<int>(1);
    bool ran = false;
    {
        GtkUiLoop loop;
        loop.PostTask([owned, &ran] { ran = true; });
        EXPECT_EQ(owned.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(owned.use_count(), 1);
}

}  // namespace
}  // namespace os::gtk
