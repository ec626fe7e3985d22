#include "app/thread_check.h"

#include <gtest/gtest.h>

#include <thread>

namespace app {
namespace {

TEST(UiThreadCheckDeathTest, ACallFromAnotherThreadEndsTheProcessAndTheOwnThreadPasses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const UiThreadCheck check;
    check("Owner::Call");
    EXPECT_DEATH(std::thread([&check] { check("Owner::Call"); }).join(), "");
}

}  // namespace
}  // namespace app
