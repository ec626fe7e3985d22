/*
 * Tests a browser tab against a fake engine. First, two pure helpers are checked from tables: the
 * background colour read from settings, and the JSON that describes a tab. Then fixture tests
 * drive a Tab whose view is created asynchronously. Each fixture test calls Create, finishes the
 * pending view with environment_.CompleteView, then raises engine events on View() or runs
 * host_.RunTasks so that work the tab posted reaches the host. Anything asked before the view
 * exists must be replayed once it arrives, and posted work must be dropped if the tab closed
 * meanwhile.
 */
#include "tabs/tab.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/folders.h"
#include "engine/fake/fake_engine.h"
#include "tests/tabs/tab_fixture.h"
#include "tests/support/temp_dir.h"

namespace tabs {
namespace {

using engine::fake::FakeView;

struct BackgroundCase {
    const char* name;
    nlohmann::json settings;
    TabColour colour;
};

class TabBackgroundTest : public ::testing::TestWithParam<BackgroundCase> {};

// The cases show how "bg" is read. The first character is skipped whatever it is. Then up to three
// hex pairs fill red, green and blue in order, and reading stops at the first pair that is not
// hex. That channel and the rest keep the colour returned when nothing is read, {10, 12, 16}. For
// example, "#1020ZZ" gives 0x10 = 16, 0x20 = 32 and keeps 16 for blue. A three-digit form, a
// missing key or a non-string value also give {10, 12, 16}.
TEST_P(TabBackgroundTest, ReadsPairsUntilTheFirstThatIsNotHex) {
    EXPECT_EQ(TabBackground(GetParam().settings), GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabBackgroundTest,
    ::testing::Values(BackgroundCase{"Red", {{"theme", {{"bg", "#FF0000"}}}}, {255, 0, 0}},
                      BackgroundCase{"FirstCharacterNotExamined", {{"theme", {{"bg", "x0a0b0c"}}}}, {10, 11, 12}},
                      BackgroundCase{"ShortForm", {{"theme", {{"bg", "#ABC"}}}}, {10, 12, 16}},
                      BackgroundCase{"MissingBg", {{"theme", nlohmann::json::object()}}, {10, 12, 16}},
                      BackgroundCase{"MissingTheme", nlohmann::json::object(), {10, 12, 16}},
                      BackgroundCase{"FirstPairBadKeepsAll", {{"theme", {{"bg", "#GG0000"}}}}, {10, 12, 16}},
                      BackgroundCase{"ThirdPairBadKeepsOnlyIt", {{"theme", {{"bg", "#1020ZZ"}}}}, {16, 32, 16}},
                      BackgroundCase{"NotAString", {{"theme", {{"bg", 5}}}}, {10, 12, 16}}),
    [](const auto& info) { return info.param.name; });

struct StateCase {
    const char* name;
    TabState state;
    nlohmann::json expected;
};

// Expected JSON for a tab with id 4. Its four flags match the ones Showing puts into TabState, so
// each row varies only title, url, page and favicon.
nlohmann::json Entry(const char* title, const char* url, const char* page, const char* favicon) {
    return {{"id", 4},        {"title", title},    {"url", url},         {"page", page},   {"favicon", favicon},
            {"loading", true}, {"audio", false},   {"canBack", true},    {"canFwd", false}};
}

TabState Showing(const char* url, const char* title = "", const char* favicon = "") {
    return TabState{4, url, title, favicon, true, false, true, false};
}

class TabStateJsonTest : public ::testing::TestWithParam<StateCase> {};

// Pages on the internal host hide their title, URL and favicon and report only "page". That is
// "home" for home.html, the type query value for page.html, and empty without one. Other pages
// pass their fields through. An empty title falls back to the host, lowercased and without its
// port: Site.Example:8080 gives site.example. A URL that does not parse serves as its own title.
TEST_P(TabStateJsonTest, DescribesTheTabForTheChromePage) {
    EXPECT_EQ(TabStateJson(GetParam().state), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabStateJsonTest,
    ::testing::Values(
        StateCase{"HomePage", Showing("https://vandrel.invalid/home.html", "Start", "x.ico"), Entry("", "", "home", "")},
        StateCase{"BlockPage", Showing("https://vandrel.invalid/page.html?type=blocked&u=x"),
                  Entry("", "", "blocked", "")},
        StateCase{"InternalPageWithoutType", Showing("https://vandrel.invalid/page.html"), Entry("", "", "", "")},
        StateCase{"OutsidePage", Showing("https://site.example/a", "Site", "https://site.example/i.ico"),
                  Entry("Site", "https://site.example/a", "", "https://site.example/i.ico")},
        StateCase{"EmptyTitleShowsTheHost", Showing("https://Site.Example:8080/a"),
                  Entry("site.example", "https://Site.Example:8080/a", "", "")},
        StateCase{"UnparsableUrlShowsItself", Showing("not a url"), Entry("not a url", "not a url", "", "")}),
    [](const auto& info) { return info.param.name; });

// The three navigations made before the view arrives collapse into one. Only c.example reaches the
// view, the URL given to Create is never loaded, and host_.ready counts exactly one.
TEST_F(TabTest, NavigatingThreeTimesBeforeTheViewExistsNavigatesOnceToTheLast) {
    Tab tab(host_, 1);
    tab.Create("https://first.example/");
    tab.Navigate("https://a.example/");
    tab.Navigate("https://b.example/");
    tab.Navigate("https://c.example/");
    ASSERT_TRUE(environment_.CompleteView());
    EXPECT_EQ(View().navigations, std::vector<std::string>{"https://c.example/"});
    EXPECT_EQ(host_.ready, 1);
}

// State set before the view exists is replayed onto it once it completes: bounds, visibility and
// the theme background, where #FF0000 gives 255, 0, 0. An empty Create URL loads the internal home
// page.
TEST_F(TabTest, TheViewGetsBoundsVisibilityAndBackgroundBeforeItNavigates) {
    host_.settings = {{"theme", {{"bg", "#FF0000"}}}};
    Tab tab(host_, 1);
    tab.SetBounds({0, 84, 800, 600});
    tab.SetVisible(true);
    tab.Create("");
    ASSERT_TRUE(environment_.CompleteView());
    EXPECT_EQ(*View().bounds, (os::Rect{0, 84, 800, 600}));
    EXPECT_TRUE(View().visible);
    EXPECT_EQ(View().background, (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(View().navigations, std::vector<std::string>{"https://vandrel.invalid/home.html"});
    EXPECT_EQ(tab.Settings(), host_.settings);
}

// The tab is destroyed while its view is still being created. When creation completes afterwards,
// the view must be closed and destroyed, never navigated, and nothing reported as ready.
TEST_F(TabTest, AViewArrivingAfterCloseIsClosedAndNothingIsReported) {
    auto tab = std::make_unique<Tab>(host_, 1);
    tab->Create("https://a.example/");
    tab->Close();
    tab.reset();
    ASSERT_TRUE(environment_.CompleteView());
    const auto& fate = *environment_.fates.back();
    EXPECT_TRUE(fate.closed);
    EXPECT_TRUE(fate.destroyed);
    EXPECT_EQ(fate.navigations, 0u);
    EXPECT_EQ(host_.ready, 0);
}

// A failed creation is written to browser.log with its code, and the tab stays without a view.
// Focus, Reload and Close must still be callable after that.
TEST_F(TabTest, AFailedViewIsLoggedAndTheTabStaysWithoutOne) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView(engine::kFail));
    EXPECT_FALSE(tab.HasView());
    EXPECT_EQ(host_.ready, 0);
    EXPECT_NE(testing_support::ReadText(app::DataDir() + "/browser.log")
                  .find("CreateCoreWebView2Controller failed: -2147467259"),
              std::string::npos);
    tab.Focus();
    tab.Reload();
    tab.Close();
}

// The popup request is deferred and its handling is posted. Closing the opener before the posted
// task runs must complete the deferral with no new window, and the host never sees the popup.
TEST_F(TabTest, PopupWorkPostedForAClosedTabRefusesThePopup) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    FakeView::NewWindowOutcome popup = View().RaiseNewWindowRequested("https://popup.example/", true);
    ASSERT_NE(popup.deferral, nullptr);
    EXPECT_TRUE(host_.newWindows.empty());
    tab.Close();
    host_.RunTasks();
    EXPECT_TRUE(host_.newWindows.empty());
    EXPECT_TRUE(popup.deferral->completed);
    EXPECT_EQ(popup.deferral->newWindow, nullptr);
}

// The opener's posted task hands the request to the host through newWindows. A second tab created
// with it supplies its view to the deferral. That tab makes no navigation of its own, yet the
// view's source is the popup URL.
TEST_F(TabTest, PopupIsOpenedByTheWindowOutsideTheEngineHandlerAndNotNavigatedByTheTab) {
    Tab opener(host_, 1);
    opener.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    FakeView::NewWindowOutcome popup = View().RaiseNewWindowRequested("https://popup.example/", true);
    host_.RunTasks();
    ASSERT_EQ(host_.newWindows.size(), 1u);
    Tab tab(host_, 2);
    tab.Create("", host_.newWindows[0]);
    ASSERT_TRUE(environment_.CompleteView());
    engineQueue_->RunPending();
    EXPECT_TRUE(View().navigations.empty());
    EXPECT_EQ(View().source, "https://popup.example/");
    EXPECT_EQ(popup.deferral->newWindow, &View());
}

// A page closing its window is answered by a posted task, so the host gets id 7 only once tasks
// run. The second request is posted, but the tab closes first, so only one id is ever reported.
TEST_F(TabTest, APageClosingItsWindowClosesTheTabThroughAPostedTask) {
    Tab tab(host_, 7);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    View().RaiseWindowCloseRequested();
    EXPECT_TRUE(host_.closedIds.empty());
    host_.RunTasks();
    EXPECT_EQ(host_.closedIds, std::vector<int32_t>{7});

    View().RaiseWindowCloseRequested();
    tab.Close();
    host_.RunTasks();
    EXPECT_EQ(host_.closedIds.size(), 1u);
}

// Only notification requests are denied; a camera request gets Default and is left to the engine.
TEST_F(TabTest, NotificationsAreRefusedOtherPermissionsLeftToTheEngine) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    EXPECT_EQ(View().RaisePermissionRequested("https://a.example/", engine::PermissionKind::Notifications),
              engine::PermissionState::Deny);
    EXPECT_EQ(View().RaisePermissionRequested("https://a.example/", engine::PermissionKind::Camera),
              engine::PermissionState::Default);
}

// Both keys reach the host's shortcut handler. The raise result reports handling: true for F12 and
// false for 'A' here.
TEST_F(TabTest, KeysGoToTheWindowsShortcutHandler) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    EXPECT_TRUE(View().RaiseAcceleratorKey(engine::kVkF12));
    EXPECT_FALSE(View().RaiseAcceleratorKey('A'));
    EXPECT_EQ(host_.keys, (std::vector<engine::VirtualKey>{engine::kVkF12, 'A'}));
}

// Each event updates TabState. Starting a navigation sets loading and completing it clears it.
// host_.changed must count at least one report per event, six in all.
TEST_F(TabTest, TitleSourceAndLoadingAreReportedToTheWindow) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    EXPECT_FALSE(View().RaiseNavigationStarting("https://a.example/"));
    EXPECT_TRUE(tab.State().loading);
    View().RaiseSourceChanged("https://a.example/landing", true);
    View().RaiseTitleChanged("Landing");
    View().RaiseFaviconChanged("https://a.example/icon.png");
    View().RaisePlayingAudioChanged(true);
    View().RaiseNavigationCompleted(true);
    TabState state = tab.State();
    EXPECT_EQ(state.currentUrl, "https://a.example/landing");
    EXPECT_EQ(state.title, "Landing");
    EXPECT_EQ(state.faviconUrl, "https://a.example/icon.png");
    EXPECT_TRUE(state.playingAudio);
    EXPECT_FALSE(state.loading);
    EXPECT_GE(host_.changed, 6);
}

// Only a render process that exited or stopped responding is reloaded, giving two reloads; a GPU
// exit is only logged. RunTasks after each raise lets any posted reload run. Every failure is
// logged with its kind number.
TEST_F(TabTest, ACrashedOrHungPageIsReloadedOtherFailuresOnlyLogged) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    View().RaiseProcessFailed(engine::ProcessFailedKind::RenderProcessExited);
    host_.RunTasks();
    View().RaiseProcessFailed(engine::ProcessFailedKind::RenderProcessUnresponsive);
    host_.RunTasks();
    View().RaiseProcessFailed(engine::ProcessFailedKind::GpuProcessExited);
    host_.RunTasks();
    EXPECT_EQ(View().reloads, 2);
    const std::string log = testing_support::ReadText(app::DataDir() + "/browser.log");
    for (const char* line : {"ProcessFailed kind=1", "ProcessFailed kind=2", "ProcessFailed kind=6"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// ApplyConfig(settings, true) replaces the document script rather than adding a second one. It
// also runs the settings once in the current page and reloads the page, because the page is
// internal: the home page from the empty Create URL.
TEST_F(TabTest, LiveSettingsReachThePageScriptAndReloadAnInternalPage) {
    Tab tab(host_, 1);
    tab.Create("");
    ASSERT_TRUE(environment_.CompleteView());
    engineQueue_->RunPending();
    ASSERT_EQ(View().documentScripts.size(), 1u);
    nlohmann::json settings = {{"volume_limit", 50}};
    tab.ApplyConfig(settings, true);
    engineQueue_->RunPending();
    EXPECT_EQ(tab.Settings(), settings);
    ASSERT_EQ(View().documentScripts.size(), 1u);
    EXPECT_NE(View().documentScripts.begin()->second.find("__ss0123456789ab"), std::string::npos);
    ASSERT_EQ(View().scripts.size(), 1u);
    EXPECT_NE(View().scripts[0].find("window['__ss0123456789ab']"), std::string::npos);
    EXPECT_EQ(View().reloads, 1);
}

// A second Close adds nothing. After the first, the view is closed and destroyed, HasView is false
// and Closed is true.
TEST_F(TabTest, ClosingTwiceIsHarmlessAndClosesTheView) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    tab.Close();
    tab.Close();
    EXPECT_TRUE(environment_.fates.back()->closed);
    EXPECT_TRUE(environment_.fates.back()->destroyed);
    EXPECT_FALSE(tab.HasView());
    EXPECT_TRUE(tab.Closed());
}

}  // namespace
}  // namespace tabs
