#include "browser/browser_window.h"

#include <gtest/gtest.h>

#include "app/files.h"
#include "app/folders.h"
#include "engine/fake/fake_engine.h"
#include "os/fake/fake_desktop.h"
#include "proxy/throttling_proxy.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace browser {
namespace {

using engine::fake::FakeView;
using testing_support::ReadText;
using testing_support::TempDir;

struct RestoreCase {
    const char* name;
    os::Rect work;
    os::Rect restore;
};

class RestoreRectTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreRectTest, IsTheWorkAreaCappedAndCentred) { EXPECT_EQ(RestoreRect(GetParam().work), GetParam().restore); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRectTest,
    ::testing::Values(RestoreCase{"LargeScreen", {0, 0, 1920, 1040}, {277, 90, 1643, 950}},
                      RestoreCase{"OddRemainderRoundsDown", {0, 0, 1367, 861}, {0, 0, 1366, 860}},
                      RestoreCase{"SmallScreenIsTheWholeWorkArea", {0, 0, 1280, 720}, {0, 0, 1280, 720}},
                      RestoreCase{"PanelOnTheLeft", {48, 0, 1280, 800}, {48, 0, 1280, 800}},
                      RestoreCase{"OffsetWorkArea", {100, 30, 2020, 1110}, {377, 140, 1743, 1000}}),
    [](const auto& info) { return info.param.name; });

struct ColourCase {
    const char* name;
    nlohmann::json settings;
    Rgb colour;
};

class TitlebarColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(TitlebarColourTest, ParsesOnlyHashAndSixHexDigits) { EXPECT_EQ(TitlebarColour(GetParam().settings), GetParam().colour); }

const Rgb kDefault{0x35, 0x36, 0x3a};
INSTANTIATE_TEST_SUITE_P(
    Cases, TitlebarColourTest,
    ::testing::Values(
        ColourCase{"Valid", {{"theme", {{"titlebar_bg", "#12aBEf"}}}}, {0x12, 0xab, 0xef}},
        ColourCase{"AnyFirstCharacter", {{"theme", {{"titlebar_bg", "x102030"}}}}, {0x10, 0x20, 0x30}},
        ColourCase{"ShortForm", {{"theme", {{"titlebar_bg", "#123"}}}}, kDefault},
        ColourCase{"WithoutLeadingCharacter", {{"theme", {{"titlebar_bg", "35363a"}}}}, kDefault},
        ColourCase{"NonHexDigit", {{"theme", {{"titlebar_bg", "#12345g"}}}}, kDefault},
        ColourCase{"NotAString", {{"theme", {{"titlebar_bg", 123456}}}}, kDefault},
        ColourCase{"ThemeNotAnObject", {{"theme", "dark"}}, kDefault},
        ColourCase{"NoTheme", nlohmann::json::object(), kDefault}),
    [](const auto& info) { return info.param.name; });

TEST(ComputeLayoutTest, NormalWindowKeepsTheResizeBandAboveTheChrome) {
    ViewBounds b = ComputeLayout(1000, 700, 84, false, false);
    EXPECT_EQ(b.chrome, (os::Rect{0, 4, 1000, 88}));
    EXPECT_EQ(b.tabs, (os::Rect{0, 88, 1000, 700}));
    EXPECT_TRUE(b.chromeVisible);
}

TEST(ComputeLayoutTest, MaximisedWindowStartsAtTheTopAndContentFullScreenHidesTheChrome) {
    EXPECT_EQ(ComputeLayout(1000, 700, 84, true, false).chrome, (os::Rect{0, 0, 1000, 84}));
    ViewBounds full = ComputeLayout(1000, 700, 84, true, true);
    EXPECT_FALSE(full.chromeVisible);
    EXPECT_EQ(full.tabs, (os::Rect{0, 0, 1000, 700}));
}

TEST(ComputeLayoutTest, TinyWindowClampsToItsHeight) {
    ViewBounds b = ComputeLayout(300, 50, 84, false, false);
    EXPECT_EQ(b.chrome, (os::Rect{0, 4, 300, 50}));
    EXPECT_EQ(b.tabs, (os::Rect{0, 50, 300, 50}));
}

class BrowserWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::UseFoldersIn(dir_);
        window_ = std::make_unique<BrowserWindow>(desktop_, engine_);
    }

    // Creates the window and brings it up to its tab on the start page.
    void Start(std::vector<std::string> urls = {}) {
        ASSERT_TRUE(window_->Create(std::move(urls), false, nullptr));
        ASSERT_TRUE(engine_.CompleteEnvironment());
        ASSERT_TRUE(engine_.lastEnvironment->CompleteView());  // chrome
        ASSERT_TRUE(engine_.lastEnvironment->CompleteView());  // tab
        engine_.RunPending();                                  // their first pages load
    }
    // Left loaded from the temporary folder until the test ends, then unloaded.
    void UseSettingsStoreInTheTempDir() {
        storeSources_.dataDir = dir_ / "settings";
        storeSources_.settingsFile = dir_ / "settings/settings.json";
        Settings::ResetForTesting(storeSources_);
        Settings::Load();
        usesStore_ = true;
    }
    void TearDown() override {
        if (usesStore_) Settings::ResetForTesting(storeSources_);
    }
    FakeView& Chrome() { return *engine_.lastEnvironment->views.at(0); }
    FakeView& Tab() { return *engine_.lastEnvironment->views.at(1); }
    std::string LogText() { return ReadText(app::DataDir() + "/browser.log"); }

    TempDir dir_;
    os::fake::FakeDesktop desktop_;
    engine::fake::FakeBackend engine_;
    std::unique_ptr<BrowserWindow> window_;
    settings::StoreSources storeSources_;
    bool usesStore_ = false;
};

TEST_F(BrowserWindowTest, OpensMaximisedWithTitleRestoreSizeAndEngineFolder) {
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    os::fake::FakeWindow& w = *desktop_.lastWindow;
    EXPECT_EQ(w.title, "Vandrel Browser");
    EXPECT_EQ(w.state, os::WindowState::Maximized);
    EXPECT_EQ(w.restore, RestoreRect(desktop_.workArea));
    EXPECT_EQ(w.background, (std::vector<uint8_t>{0x35, 0x36, 0x3a}));
    ASSERT_EQ(engine_.requested.size(), 1u);
    EXPECT_EQ(engine_.requested[0].userDataFolder, app::LocalDir() + "/WebView2");
    EXPECT_EQ(engine_.requested[0].proxyServer, "");
}

TEST_F(BrowserWindowTest, EngineTrafficGoesThroughTheProxyOnlyWhenTheLimitIsOnAndItListens) {
    UseSettingsStoreInTheTempDir();
    Settings::Update([](nlohmann::json& d) { d["speed_limit_enabled"] = true; });

    proxy::ThrottlingProxy stopped;
    ASSERT_TRUE(window_->Create({}, false, &stopped));
    EXPECT_EQ(engine_.requested.back().proxyServer, "");

    proxy::ThrottlingProxy listening;
    ASSERT_TRUE(listening.Start());
    BrowserWindow second(desktop_, engine_);
    ASSERT_TRUE(second.Create({}, false, &listening));
    EXPECT_EQ(engine_.requested.back().proxyServer, "127.0.0.1:" + std::to_string(listening.port()));

    Settings::Update([](nlohmann::json& d) { d["speed_limit_enabled"] = false; });
    BrowserWindow third(desktop_, engine_);
    ASSERT_TRUE(third.Create({}, false, &listening));
    EXPECT_EQ(engine_.requested.back().proxyServer, "");
}

TEST_F(BrowserWindowTest, CreateFailsWhenTheDesktopCannotMakeAWindow) {
    desktop_.failWindows = true;
    EXPECT_FALSE(window_->Create({}, false, nullptr));
    EXPECT_TRUE(engine_.requested.empty());
}

TEST_F(BrowserWindowTest, ChromeViewServesItsPageAndTabShowsTheStartPageBelowIt) {
    Start();
    EXPECT_TRUE(Chrome().options.webMessages);
    EXPECT_FALSE(Tab().options.webMessages);
    EXPECT_EQ(Chrome().navigations, std::vector<std::string>{"https://vandrel.invalid/chrome.html"});
    EXPECT_EQ(Tab().navigations, std::vector<std::string>{"https://vandrel.invalid/home.html"});
    EXPECT_EQ(*Chrome().bounds, (os::Rect{0, 0, 1280, 84}));
    EXPECT_EQ(*Tab().bounds, (os::Rect{0, 84, 1280, 800}));
    EXPECT_EQ(Chrome().background, (std::vector<uint8_t>{0x35, 0x36, 0x3a}));

    FakeView::Response page = Chrome().RequestResource("https://vandrel.invalid/chrome.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.reason, "OK");
    ASSERT_EQ(page.headers.size(), 1u);
    EXPECT_EQ(page.headers[0].first, "Content-Type");
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    EXPECT_EQ(Tab().RequestResource("https://vandrel.invalid/home.html?x=1").status, 200);
    EXPECT_EQ(Tab().RequestResource("https://vandrel.invalid/chrome.html").status, 404);
    FakeView::Response missing = Chrome().RequestResource("https://vandrel.invalid/nothing.html");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "");
}

TEST_F(BrowserWindowTest, TabViewFiltersRequestsWithTheWindowsSettingsAndTheChromeWithNone) {
    UseSettingsStoreInTheTempDir();
    Settings::Update([](nlohmann::json& d) { d["blocked_sites"] = {"blocked.example"}; });
    Start();
    EXPECT_EQ(Tab().requestRules, Settings::Snapshot());
    EXPECT_EQ(Tab().requestRules["blocked_sites"], nlohmann::json::array({"blocked.example"}));
    EXPECT_TRUE(Chrome().requestRules.is_null());
}

TEST_F(BrowserWindowTest, ChromeViewStaysOnItsPageAndOpensNoWindows) {
    Start();
    EXPECT_TRUE(Chrome().RaiseNavigationStarting("https://example.com/"));
    EXPECT_TRUE(Chrome().RaiseNavigationStarting("https://vandrel.invalid/chrome.html?x"));
    EXPECT_FALSE(Chrome().RaiseNavigationStarting("https://vandrel.invalid/chrome.html"));
    engine::fake::FakeView::NewWindowOutcome popup = Chrome().RaiseNewWindowRequested("https://example.com/", true);
    EXPECT_TRUE(popup.handled);
    EXPECT_EQ(popup.deferral, nullptr);
}

TEST_F(BrowserWindowTest, ReadyFromTheChromePageIsAnsweredAndOtherSendersAreIgnored) {
    Start();
    Chrome().RaiseWebMessage("{\"cmd\":\"ready\"}");
    EXPECT_EQ(Chrome().posted, std::vector<std::string>{"{\"maximized\":true,\"type\":\"window\"}"});
    Chrome().source = "https://example.com/";
    Chrome().RaiseWebMessage("{\"cmd\":\"ready\"}");
    Chrome().source = "https://vandrel.invalid/chrome.html";
    for (const char* junk : {"not json", "[1]", "{\"cmd\":5}", "{}"}) Chrome().RaiseWebMessage(junk);
    EXPECT_EQ(Chrome().posted.size(), 1u);
}

TEST_F(BrowserWindowTest, CommandLineUrlsOpenInTheTab) {
    Start({"https://a.example/"});
    EXPECT_EQ(Tab().navigations, std::vector<std::string>{"https://a.example/"});
}

TEST_F(BrowserWindowTest, ForwardedUrlOpensAndBringsTheWindowForward) {
    Start();
    desktop_.lastWindow->Resize(1280, 800, os::WindowState::Minimized);
    window_->ReceiveCommandLine("\"HTTPS://B.example/Path\" \"ftp://ignored\" ");
    EXPECT_EQ(Tab().navigations.back(), "HTTPS://B.example/Path");
    EXPECT_EQ(desktop_.lastWindow->state, os::WindowState::Normal);
    EXPECT_EQ(desktop_.lastWindow->presented, 1);
}

TEST_F(BrowserWindowTest, ForwardedLineWithNothingUsableOpensTheStartPage) {
    Start({"https://a.example/"});
    window_->ReceiveCommandLine("\"--Panel\" \"example.com\" ");
    EXPECT_EQ(Tab().navigations.back(), "https://vandrel.invalid/home.html");
    window_->ReceiveCommandLine("");
    EXPECT_EQ(Tab().navigations.size(), 3u);
}

TEST_F(BrowserWindowTest, ForwardedEndSessionStopsBeforeLaterArguments) {
    Start();
    window_->ReceiveCommandLine("\"--end-session\" \"https://later.example/\" ");
    EXPECT_EQ(Tab().navigations.size(), 1u);
    EXPECT_EQ(desktop_.lastWindow->presented, 0);
}

TEST_F(BrowserWindowTest, MissingEngineIsLoggedAndEndsTheWindow) {
    engine_.failCall = static_cast<engine::Result>(0x80070002);
    EXPECT_FALSE(window_->Create({}, false, nullptr));
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
    EXPECT_TRUE(desktop_.loop.quitCalled);
    EXPECT_NE(LogText().find("CreateCoreWebView2EnvironmentWithOptions: -2147024894\r\n"), std::string::npos);
}

TEST_F(BrowserWindowTest, FailedEnvironmentIsLoggedAndEndsTheWindow) {
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    engine_.CompleteEnvironment(engine::kFail);
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
    EXPECT_NE(LogText().find("Environment creation failed: -2147467259\r\n"), std::string::npos);
}

TEST_F(BrowserWindowTest, FailedChromeViewIsLoggedAndTheTabStillOpens) {
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    engine_.CompleteEnvironment();
    engine_.lastEnvironment->CompleteView(engine::kFail);
    ASSERT_TRUE(engine_.lastEnvironment->CompleteView());
    EXPECT_EQ(engine_.lastEnvironment->views.at(0)->navigations,
              std::vector<std::string>{"https://vandrel.invalid/home.html"});
    EXPECT_NE(LogText().find("Chrome controller failed: -2147467259\r\n"), std::string::npos);
}

TEST_F(BrowserWindowTest, ResizeLaysOutAndTellsTheChromeTheState) {
    Start();
    desktop_.lastWindow->Resize(900, 600, os::WindowState::Normal);
    EXPECT_EQ(*Chrome().bounds, (os::Rect{0, 4, 900, 88}));
    EXPECT_EQ(*Tab().bounds, (os::Rect{0, 88, 900, 600}));
    EXPECT_EQ(Chrome().posted.back(), "{\"maximized\":false,\"type\":\"window\"}");
    desktop_.lastWindow->Resize(900, 600, os::WindowState::Minimized);
    EXPECT_FALSE(Chrome().visible);
    desktop_.lastWindow->Resize(900, 600, os::WindowState::Maximized);
    EXPECT_TRUE(Chrome().visible);
}

TEST_F(BrowserWindowTest, CloudUpdateReloadsTheStartPageAndFindsAnUpdateOffer) {
    Start();
    cloud::State state;
    state.update = {{"latest_version", "4.1"}, {"download_url", "https://u.example/setup"}, {"signature", "c2ln"}};
    window_->OnCloudUpdate(state);
    EXPECT_EQ(Tab().navigations, (std::vector<std::string>{"https://vandrel.invalid/home.html",
                                                           "https://vandrel.invalid/home.html"}));
    ASSERT_TRUE(window_->PendingUpdate());
    EXPECT_EQ(window_->PendingUpdate()->version, "4.1");

    state.update["latest_version"] = "4.2";
    Tab().source = "https://site.example/";
    window_->OnCloudUpdate(state);
    EXPECT_EQ(Tab().navigations.size(), 2u);
    EXPECT_EQ(window_->PendingUpdate()->version, "4.1");  // once found, kept
}

TEST_F(BrowserWindowTest, CloseRequestEndsTheWindowAndTheLoop) {
    Start();
    desktop_.lastWindow->delegate->OnCloseRequested();
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
    EXPECT_TRUE(desktop_.loop.quitCalled);
}

}  // namespace
}  // namespace browser
