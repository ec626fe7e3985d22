#include "tabs/tab.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/folders.h"
#include "engine/fake/fake_engine.h"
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

nlohmann::json Entry(const char* title, const char* url, const char* page, const char* favicon) {
    return {{"id", 4},        {"title", title},    {"url", url},         {"page", page},   {"favicon", favicon},
            {"loading", true}, {"audio", false},   {"canBack", true},    {"canFwd", false}};
}

TabState Showing(const char* url, const char* title = "", const char* favicon = "") {
    return TabState{4, url, title, favicon, true, false, true, false};
}

class TabStateJsonTest : public ::testing::TestWithParam<StateCase> {};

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

// A window stand-in that records what its tab tells it.
class RecordingHost : public TabHost {
public:
    engine::Environment* Environment() override { return environment; }
    os::NativeParent Parent() override { return {}; }
    const nlohmann::json& WindowSettings() const override { return settings; }
    const std::string& PageScriptToken() const override { return token; }
    void PostTask(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void OnTabReady(Tab&) override { ++ready; }
    void OnTabChanged(Tab&) override { ++changed; }
    void OnTabFullscreen(Tab&, bool) override {}
    void OpenTabForNewWindow(const std::string& url) override { newWindows.push_back(url); }
    void CloseTab(int32_t id) override { closedIds.push_back(id); }
    void OnDownloadStarting(engine::DownloadStartingArgs&) override {}

    void RunTasks() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    engine::Environment* environment = nullptr;
    nlohmann::json settings = nlohmann::json::object();
    std::string token = "__ss0123456789ab";
    std::deque<std::function<void()>> tasks;
    int ready = 0;
    int changed = 0;
    std::vector<std::string> newWindows;
    std::vector<int32_t> closedIds;
};

class TabTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::UseFoldersIn(dir_);
        host_.environment = &environment_;
    }
    FakeView& View() { return *environment_.views.back(); }

    testing_support::TempDir dir_;
    engine::fake::FakeEnvironment environment_{engine::EnvironmentOptions{}};
    RecordingHost host_;
};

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

TEST_F(TabTest, AViewArrivingAfterCloseIsClosedAndNothingIsReported) {
    auto tab = std::make_unique<Tab>(host_, 1);
    tab->Create("https://a.example/");
    tab->Close();
    tab.reset();
    ASSERT_TRUE(environment_.CompleteView());
    EXPECT_TRUE(View().closed);
    EXPECT_TRUE(View().navigations.empty());
    EXPECT_EQ(host_.ready, 0);
}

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

TEST_F(TabTest, PopupWorkPostedForAClosedTabDoesNothing) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    engine::NewWindowRequestedArgs popup;
    popup.uri = "https://popup.example/";
    View().delegate->NewWindowRequested(popup);
    EXPECT_TRUE(popup.handled);
    EXPECT_TRUE(host_.newWindows.empty());
    tab.Close();
    host_.RunTasks();
    EXPECT_TRUE(host_.newWindows.empty());
}

TEST_F(TabTest, PopupIsOpenedByTheWindowOutsideTheEngineHandler) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    engine::NewWindowRequestedArgs popup;
    popup.uri = "https://popup.example/";
    View().delegate->NewWindowRequested(popup);
    host_.RunTasks();
    EXPECT_EQ(host_.newWindows, std::vector<std::string>{"https://popup.example/"});
}

TEST_F(TabTest, TitleSourceAndLoadingAreReportedToTheWindow) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    EXPECT_FALSE(View().RaiseNavigationStarting("https://a.example/"));
    EXPECT_TRUE(tab.State().loading);
    View().source = "https://a.example/landing";
    View().delegate->SourceChanged();
    View().title = "Landing";
    View().delegate->DocumentTitleChanged();
    View().delegate->NavigationCompleted(true);
    EXPECT_EQ(host_.changed, 4);
    TabState state = tab.State();
    EXPECT_EQ(state.currentUrl, "https://a.example/landing");
    EXPECT_EQ(state.title, "Landing");
    EXPECT_FALSE(state.loading);
}

TEST_F(TabTest, ACrashedOrHungPageIsReloadedOtherFailuresOnlyLogged) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    View().delegate->ProcessFailed(engine::ProcessFailedKind::RenderProcessExited);
    View().delegate->ProcessFailed(engine::ProcessFailedKind::RenderProcessUnresponsive);
    View().delegate->ProcessFailed(engine::ProcessFailedKind::Other);
    EXPECT_EQ(View().navigations.size(), 3u);
    const std::string log = testing_support::ReadText(app::DataDir() + "/browser.log");
    for (const char* line : {"ProcessFailed kind=1", "ProcessFailed kind=2", "ProcessFailed kind=0"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(TabTest, LiveSettingsReachThePageScriptAndReloadAnInternalPage) {
    Tab tab(host_, 1);
    tab.Create("");
    ASSERT_TRUE(environment_.CompleteView());
    nlohmann::json settings = {{"volume_limit", 50}};
    tab.ApplyConfig(settings, true);
    EXPECT_EQ(tab.Settings(), settings);
    ASSERT_EQ(View().scripts.size(), 1u);
    EXPECT_NE(View().scripts[0].find("window['__ss0123456789ab']"), std::string::npos);
    EXPECT_EQ(View().navigations.size(), 2u);
}

TEST_F(TabTest, ClosingTwiceIsHarmlessAndClosesTheView) {
    Tab tab(host_, 1);
    tab.Create("https://a.example/");
    ASSERT_TRUE(environment_.CompleteView());
    tab.Close();
    tab.Close();
    EXPECT_TRUE(View().closed);
    EXPECT_FALSE(tab.HasView());
    EXPECT_TRUE(tab.Closed());
}

}  // namespace
}  // namespace tabs
