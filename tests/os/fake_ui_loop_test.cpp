#include "os/fake/fake_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace os::fake {
namespace {

TEST(FakeUiLoopTest, RunEndsOnlyAtAQuitAndRunsWhatOtherThreadsPostUntilThen) {
    FakeUiLoop loop;
    int ran = 0;
    // The queue is empty for a while before the worker's tasks come.
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop.PostTask([&] { ++ran; });
        loop.PostTask([&] {
            ++ran;
            loop.Quit();
        });
    });
    loop.Run();
    worker.join();
    EXPECT_EQ(ran, 2);
}

TEST(FakeUiLoopTest, AQuitBeforeRunEndsThatRunAndOnlyThatOne) {
    FakeUiLoop loop;
    loop.Quit();
    loop.Run();
    bool second = false;
    loop.PostTask([&] {
        second = true;
        loop.Quit();
    });
    loop.Run();
    EXPECT_TRUE(second);
}

}  // namespace
}  // namespace os::fake
