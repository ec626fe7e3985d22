#include <gtest/gtest.h>

#include "tests/browser/window_fixture.h"

namespace browser {
namespace {

using TabCollectionTest = WindowFixture;

TEST_F(TabCollectionTest, ClosingTheOnlyTabOpensAFreshStartPageWithTheNextId) {
    Start();
    window_->CloseTab(1);
    CompleteViews();
    EXPECT_EQ(Strip(), std::vector<int32_t>{2});
    EXPECT_EQ(window_->ActiveTabId(), 2);
    EXPECT_EQ(ViewOf(0).navigations, std::vector<std::string>{"https://vandrel.invalid/home.html"});
}

struct CloseCase {
    const char* name;
    int32_t active;
    int32_t closed;
    std::vector<int32_t> strip;
    int32_t nowActive;
};

class CloseRuleTest : public WindowFixture, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRuleTest, LeavesTheRightTabActive) {
    const CloseCase& c = GetParam();
    Start({"https://a.example/", "https://b.example/", "https://c.example/"});
    window_->ActivateTab(c.active);
    window_->CloseTab(c.closed);
    EXPECT_EQ(Strip(), c.strip);
    EXPECT_EQ(window_->ActiveTabId(), c.nowActive);
    nlohmann::json tabs = LastOfType("tabs");
    EXPECT_EQ(tabs["active"], c.nowActive);
    EXPECT_EQ(tabs["tabs"].size(), c.strip.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseRuleTest,
    ::testing::Values(CloseCase{"ActiveLastOfThreeActivatesTheNewLast", 3, 3, {1, 2}, 2},
                      CloseCase{"ActiveFirstActivatesItsRightNeighbour", 1, 1, {2, 3}, 2},
                      CloseCase{"ActiveMiddleActivatesItsRightNeighbour", 2, 2, {1, 3}, 3},
                      CloseCase{"InactiveTabKeepsTheActiveOne", 3, 1, {2, 3}, 3},
                      CloseCase{"UnknownIdChangesNothing", 2, 99, {1, 2, 3}, 2}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabCollectionTest, ClosingAnInactiveTabLeavesTheFocusWhereItWas) {
    Start({"https://a.example/", "https://b.example/"});
    const int focused = ViewOf(1).focused;
    window_->CloseTab(1);
    EXPECT_EQ(ViewOf(0).focused, focused);
}

TEST_F(TabCollectionTest, PageWindowOpenGoesRightAfterTheActiveTabAndIsActivated) {
    Start({"https://a.example/", "https://b.example/", "https://c.example/"});
    window_->CloseTab(2);
    window_->CloseTab(3);
    window_->OpenTab("https://d.example/", false);
    window_->OpenTab("https://e.example/", false);
    CompleteViews();
    ASSERT_EQ(Strip(), (std::vector<int32_t>{1, 4, 5}));
    window_->ActivateTab(4);
    engine::fake::FakeView::NewWindowOutcome popup = ViewOf(1).RaiseNewWindowRequested("https://f.example/", true);
    ASSERT_NE(popup.deferral, nullptr);
    EXPECT_EQ(window_->Tabs().size(), 3u);
    desktop_.loop.RunPending();
    CompleteViews();
    EXPECT_EQ(Strip(), (std::vector<int32_t>{1, 4, 6, 5}));
    EXPECT_EQ(window_->ActiveTabId(), 6);
    EXPECT_TRUE(popup.deferral->completed);
    EXPECT_EQ(popup.deferral->newWindow, &ViewOf(2));
    EXPECT_TRUE(ViewOf(2).navigations.empty());
    EXPECT_EQ(ViewOf(2).source, "https://f.example/");
}

TEST_F(TabCollectionTest, NewWindowTabWithoutAnActiveTabGoesToTheEnd) {
    Start({"https://a.example/", "https://b.example/"});
    window_->CloseTab(2);
    window_->ActivateTab(99);
    ASSERT_EQ(window_->ActiveTabId(), 1);
    window_->OpenTab("https://c.example/", false);
    CompleteViews();
    window_->CloseTab(1);
    ASSERT_EQ(Strip(), std::vector<int32_t>{3});
    ViewOf(0).RaiseNewWindowRequested("https://popup.example/", true);
    desktop_.loop.RunPending();
    EXPECT_EQ(Strip(), (std::vector<int32_t>{3, 4}));
}

TEST_F(TabCollectionTest, CtrlTabWrapsBothWays) {
    Start({"https://a.example/", "https://b.example/", "https://c.example/"});
    EXPECT_TRUE(window_->HandleAccelerator(engine::kVkTab, {true, false, false}));
    EXPECT_EQ(window_->ActiveTabId(), 1);
    EXPECT_TRUE(window_->HandleAccelerator(engine::kVkTab, {true, true, false}));
    EXPECT_EQ(window_->ActiveTabId(), 3);
    EXPECT_TRUE(window_->HandleAccelerator(engine::kVkTab, {true, true, false}));
    EXPECT_EQ(window_->ActiveTabId(), 2);
}

TEST_F(TabCollectionTest, ActivatingShowsOnlyThatTabAndFocusesAnOutsidePage) {
    Start({"https://a.example/", "https://b.example/"});
    const int before = ViewOf(0).focused;
    window_->ActivateTab(1);
    EXPECT_TRUE(ViewOf(0).visible);
    EXPECT_FALSE(ViewOf(1).visible);
    EXPECT_EQ(ViewOf(0).focused, before + 1);
    window_->ActivateTab(42);
    EXPECT_EQ(window_->ActiveTabId(), 1);
}

TEST_F(TabCollectionTest, ANewStartPageTabAsksTheChromeToFocusTheAddressFieldWhenReady) {
    Start();
    Chrome().posted.clear();
    window_->OpenTab("", true);
    EXPECT_TRUE(LastOfType("focusUrl").is_null());
    CompleteViews();
    EXPECT_FALSE(LastOfType("focusUrl").is_null());
    EXPECT_EQ(LastOfType("tabs")["active"], 2);
    EXPECT_EQ(ViewOf(1).focused, 0);
}

TEST_F(TabCollectionTest, ATabWhoseViewArrivesAfterTheWindowClosedIsClosedAtOnce) {
    settings_["forget_accounts"] = false;
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    engine_.CompleteEnvironment();
    Env().CompleteView();  // chrome; the tab's view is still being made
    desktop_.lastWindow->delegate->OnCloseRequested();
    EXPECT_TRUE(window_->Tabs().empty());
    CompleteViews();
    ASSERT_EQ(Env().fates.size(), 2u);
    EXPECT_TRUE(Env().fates[1]->closed);
    EXPECT_TRUE(Env().fates[1]->destroyed);
}

TEST_F(TabCollectionTest, ATabWhoseViewFailsIsListedAndClosable) {
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    engine_.CompleteEnvironment();
    Env().CompleteView();
    Chrome().profile.CompleteClear();
    Env().CompleteView(engine::kFail);
    engine_.RunPending();
    ASSERT_EQ(window_->Tabs().size(), 1u);
    EXPECT_FALSE(window_->Tabs()[0]->HasView());
    EXPECT_NE(LogText().find("CreateCoreWebView2Controller failed: -2147467259\r\n"), std::string::npos);
    Command({{"cmd", "ready"}});
    EXPECT_EQ(LastOfType("tabs")["tabs"].size(), 1u);
    Command({{"cmd", "closeTab"}, {"id", 1}});
    CompleteViews();
    EXPECT_EQ(Strip(), std::vector<int32_t>{2});
    EXPECT_TRUE(window_->Tabs()[0]->HasView());
}

TEST_F(TabCollectionTest, OutsidePagesMarkCustomerActivityInternalOnesDoNot) {
    Start();
    ViewOf(0).RaiseTitleChanged("Start");
    EXPECT_FALSE(window_->CustomerActivity());
    ViewOf(0).RaiseSourceChanged("https://site.example/", true);
    EXPECT_TRUE(window_->CustomerActivity());
}

TEST_F(TabCollectionTest, OpeningStopsAtTheTabLimit) {
    Start();
    for (size_t i = 0; i < kMaxTabs + 20; ++i) window_->OpenTab("", false);
    EXPECT_EQ(window_->Tabs().size(), kMaxTabs);
    EXPECT_NE(LogText().find("Tab not opened: 100 tabs are open"), std::string::npos);
    window_->CloseTab(1);
    window_->OpenTab("", true);
    EXPECT_EQ(window_->Tabs().size(), kMaxTabs);
}

}  // namespace
}  // namespace browser
