#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/encoding.h"
#include "tabs/tab.h"
#include "tests/tabs/tab_fixture.h"

namespace tabs {
namespace {

using engine::ProcessFailedKind;
using engine::fake::FakeView;

constexpr const char* kPage = "https://crashy.example/game?level=2&x=1";

std::string StoppedPage(const std::string& url) {
    return "https://vandrel.invalid/page.html?type=crashed&u=" + app::FormEncode(url);
}

int Count(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<int>(std::count(list.begin(), list.end(), item));
}

struct Failure {
    uint64_t afterMs;  // since the previous failure
    ProcessFailedKind kind = ProcessFailedKind::RenderProcessExited;
};

struct FailureCase {
    const char* name;
    std::vector<Failure> failures;
    int reloads;
    int stoppedPages;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class TabFailureTest : public TabTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // A tab showing kPage, its view made and the first load done.
    Tab& OpenTab(int32_t id = 1) {
        tabs_.push_back(std::make_unique<Tab>(host_, id));
        tabs_.back()->Create(kPage);
        EXPECT_TRUE(environment_.CompleteView());
        engineQueue_->RunPending();
        return *tabs_.back();
    }
    void Fail(FakeView& view, ProcessFailedKind kind = ProcessFailedKind::RenderProcessExited) {
        view.RaiseProcessFailed(kind);
        host_.RunTasks();
        engineQueue_->RunPending();
    }

    std::vector<std::unique_ptr<Tab>> tabs_;
};

TEST_P(TabFailureTest, ReloadsUntilThreeFailuresWithinThirtySeconds) {
    OpenTab();
    FakeView& view = View();
    for (const Failure& failure : GetParam().failures) {
        host_.now += failure.afterMs;
        Fail(view, failure.kind);
    }
    EXPECT_EQ(view.reloads, GetParam().reloads);
    EXPECT_EQ(Count(view.navigations, StoppedPage(kPage)), GetParam().stoppedPages);
}

constexpr auto kExited = ProcessFailedKind::RenderProcessExited;
constexpr auto kHung = ProcessFailedKind::RenderProcessUnresponsive;

INSTANTIATE_TEST_SUITE_P(
    Cases, TabFailureTest,
    ::testing::Values(
        FailureCase{"OneCrashReloads", {{0}}, 1, 0},
        FailureCase{"ThreeCrashesWithinTheWindowGiveUp", {{0}, {5000}, {24999}}, 2, 1},
        FailureCase{"HangsCountWithCrashes", {{0, kHung}, {1000, kExited}, {1000, kHung}}, 2, 1},
        FailureCase{"ThirdCrashAsTheWindowEndsReloads", {{0}, {10000}, {20000}}, 3, 0},
        FailureCase{"ACrashEveryTwentySecondsIsAlwaysReloaded", {{0}, {20000}, {20000}, {20000}, {20000}, {20000}}, 6,
                    0},
        FailureCase{"ACrashAnHourIsAlwaysReloaded", {{0}, {3600000}, {3600000}, {3600000}}, 4, 0},
        FailureCase{"OtherProcessesDoNotCount",
                    {{0, ProcessFailedKind::GpuProcessExited},
                     {0, ProcessFailedKind::UtilityProcessExited},
                     {0, ProcessFailedKind::Unknown},
                     {0, kExited},
                     {0, ProcessFailedKind::FrameRenderProcessExited},
                     {0, kExited}},
                    2, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabFailureTest, ReportsOfOneFailureBeforeItsReloadCountOnce) {
    OpenTab();
    FakeView& view = View();
    for (ProcessFailedKind kind : {kHung, kExited, kExited}) view.RaiseProcessFailed(kind);
    host_.RunTasks();
    engineQueue_->RunPending();
    EXPECT_EQ(view.reloads, 1);
    EXPECT_EQ(Count(view.navigations, StoppedPage(kPage)), 0);
    // The reloaded page failing twice more is the third failure.
    Fail(view);
    Fail(view);
    EXPECT_EQ(view.reloads, 2);
    EXPECT_EQ(view.source, StoppedPage(kPage));
}

TEST_F(TabFailureTest, GivingUpShowsTheStoppedPageForTheFailedAddressAndLogsIt) {
    OpenTab();
    for (int i = 0; i < 3; ++i) Fail(View());
    EXPECT_EQ(View().navigations.back(), StoppedPage(kPage));
    EXPECT_EQ(View().source, StoppedPage(kPage));
    EXPECT_EQ(tabs_[0]->StateJson()["page"], "crashed");
    EXPECT_EQ(tabs_[0]->StateJson()["url"], "");
    const std::string log = Log();
    EXPECT_NE(log.find(std::string("Page stopped working after 3 failures in 30 s: ") + kPage), std::string::npos)
        << log;
}

TEST_F(TabFailureTest, TryingAgainGivesThePageThreeMoreFailures) {
    Tab& tab = OpenTab();
    for (int i = 0; i < 3; ++i) Fail(View());
    ASSERT_EQ(View().source, StoppedPage(kPage));
    host_.now += 1000;
    tab.Navigate(kPage);
    engineQueue_->RunPending();
    Fail(View());
    Fail(View());
    EXPECT_EQ(View().reloads, 4);
    EXPECT_EQ(View().source, kPage);
    Fail(View());
    EXPECT_EQ(View().reloads, 4);
    EXPECT_EQ(Count(View().navigations, StoppedPage(kPage)), 2);
}

TEST_F(TabFailureTest, EachTabCountsItsOwnFailures) {
    OpenTab(1);
    FakeView& first = View();
    OpenTab(2);
    FakeView& second = View();
    Fail(first);
    Fail(second);
    Fail(first);
    Fail(second);
    EXPECT_EQ(first.reloads, 2);
    EXPECT_EQ(second.reloads, 2);
    Fail(second);
    EXPECT_EQ(Count(second.navigations, StoppedPage(kPage)), 1);
    EXPECT_EQ(Count(first.navigations, StoppedPage(kPage)), 0);
    Fail(first);
    EXPECT_EQ(Count(first.navigations, StoppedPage(kPage)), 1);
}

TEST_F(TabFailureTest, AClosedTabNeitherReloadsNorShowsTheStoppedPage) {
    Tab& tab = OpenTab();
    FakeView& view = View();
    auto fate = environment_.fates.back();
    const size_t loads = view.navigations.size();
    view.RaiseProcessFailed(kExited);
    view.RaiseProcessFailed(kExited);
    view.RaiseProcessFailed(kExited);
    tab.Close();
    host_.RunTasks();
    engineQueue_->RunPending();
    EXPECT_EQ(fate->navigations, loads);
    EXPECT_TRUE(fate->closed);
    EXPECT_EQ(fate->reloads, 0);
}

TEST_F(TabFailureTest, AFailingPageOfTheBrowserOwnOffersNoAddressToTryAgain) {
    tabs_.push_back(std::make_unique<Tab>(host_, 1));
    tabs_.back()->Create("");
    ASSERT_TRUE(environment_.CompleteView());
    engineQueue_->RunPending();
    for (int i = 0; i < 3; ++i) Fail(View());
    EXPECT_EQ(View().navigations.back(), "https://vandrel.invalid/page.html?type=crashed");
}

TEST_F(TabFailureTest, AnAddressWithLineBreaksCannotForgeLogLines) {
    tabs_.push_back(std::make_unique<Tab>(host_, 1));
    tabs_.back()->Create("https://crashy.example/a\nForged line");
    ASSERT_TRUE(environment_.CompleteView());
    engineQueue_->RunPending();
    for (int i = 0; i < 3; ++i) Fail(View());
    EXPECT_NE(Log().find("failures in 30 s: https://crashy.example/a%0AForged line"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("\nForged line"), std::string::npos) << Log();
}

}  // namespace
}  // namespace tabs
