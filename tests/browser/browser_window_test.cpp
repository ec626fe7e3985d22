#include "browser/browser_window.h"

#include <gtest/gtest.h>

#include "proxy/throttling_proxy.h"
#include "tests/browser/window_fixture.h"

namespace browser {
namespace {

using engine::fake::FakeView;

using BrowserWindowTest = WindowFixture;

TEST_F(BrowserWindowTest, OpensMaximisedWithTitleRestoreSizeEngineFolderAndLanguage) {
    settings_["ui_language"] = "fr";
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    os::fake::FakeWindow& w = *desktop_.lastWindow;
    EXPECT_EQ(w.title, "Vandrel Browser");
    EXPECT_EQ(w.state, os::WindowState::Maximized);
    EXPECT_EQ(w.restore, RestoreRect(desktop_.workArea));
    EXPECT_EQ(w.background, (std::vector<uint8_t>{0x35, 0x36, 0x3a}));
    ASSERT_EQ(engine_.requested.size(), 1u);
    EXPECT_EQ(engine_.requested[0].userDataFolder, app::LocalDir() + "/WebView2");
    EXPECT_EQ(engine_.requested[0].proxyServer, "");
    EXPECT_EQ(engine_.requested[0].language, "fr-FR");
    EXPECT_GE(engine_.requested[0].webProcessMemoryLimitMb, 512u);
    EXPECT_LE(engine_.requested[0].webProcessMemoryLimitMb, 2048u);
    EXPECT_TRUE(desktop_.loop.HasTimer(kIdleCheckTimer));
    EXPECT_EQ(desktop_.loop.timers[kIdleCheckTimer].periodMs, 30000u);
    EXPECT_TRUE(desktop_.loop.timers[kIdleCheckTimer].repeat);
}

TEST_F(BrowserWindowTest, EngineTrafficGoesThroughTheProxyWheneverItListensLimitOrNot) {
    proxy::ThrottlingProxy stopped;
    Make();
    ASSERT_TRUE(window_->Create({}, false, &stopped));
    EXPECT_EQ(engine_.requested.back().proxyServer, "");

    proxy::ThrottlingProxy listening;
    ASSERT_TRUE(listening.Start());
    for (bool limited : {true, false}) {
        settings_["speed_limit_enabled"] = limited;
        BrowserWindow window(Services());
        ASSERT_TRUE(window.Create({}, false, &listening));
        EXPECT_EQ(engine_.requested.back().proxyServer, "127.0.0.1:" + std::to_string(listening.port())) << limited;
    }
}

TEST_F(BrowserWindowTest, CreateFailsWhenTheDesktopCannotMakeAWindow) {
    desktop_.failWindows = true;
    Make();
    EXPECT_FALSE(window_->Create({}, false, nullptr));
    EXPECT_TRUE(engine_.requested.empty());
}

TEST_F(BrowserWindowTest, ChromeViewServesItsPageAndTheTabShowsTheStartPageBelowIt) {
    Start();
    EXPECT_TRUE(Chrome().options.webMessages);
    EXPECT_FALSE(ViewOf(0).options.webMessages);
    EXPECT_EQ(Chrome().navigations, std::vector<std::string>{"https://vandrel.invalid/chrome.html"});
    EXPECT_EQ(ViewOf(0).navigations, std::vector<std::string>{"https://vandrel.invalid/home.html"});
    EXPECT_EQ(*Chrome().bounds, (os::Rect{0, 0, 1280, 84}));
    EXPECT_EQ(*ViewOf(0).bounds, (os::Rect{0, 84, 1280, 800}));
    EXPECT_EQ(Chrome().background, (std::vector<uint8_t>{0x35, 0x36, 0x3a}));
    EXPECT_EQ(ViewOf(0).background, (std::vector<uint8_t>{10, 12, 16}));
    EXPECT_FALSE(Chrome().settings.devTools);
    EXPECT_FALSE(Chrome().settings.defaultContextMenus);
    EXPECT_FALSE(Chrome().settings.browserAcceleratorKeys);
    EXPECT_TRUE(Chrome().settings.nonClientRegionSupport);
    EXPECT_FALSE(ViewOf(0).settings.devTools);
    EXPECT_TRUE(ViewOf(0).settings.defaultContextMenus);
    EXPECT_FALSE(ViewOf(0).settings.passwordAutosave);
    EXPECT_TRUE(ViewOf(0).visible);

    FakeView::Response page = Chrome().RequestResource("https://vandrel.invalid/chrome.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.reason, "OK");
    ASSERT_EQ(page.headers.size(), 1u);
    EXPECT_EQ(page.headers[0].first, "Content-Type");
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    EXPECT_EQ(ViewOf(0).RequestResource("https://vandrel.invalid/home.html?x=1").status, 200);
    EXPECT_EQ(ViewOf(0).RequestResource("https://vandrel.invalid/chrome.html").status, 404);
    FakeView::Response missing = Chrome().RequestResource("https://vandrel.invalid/nothing.html");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "");
}

TEST_F(BrowserWindowTest, EveryViewFiltersRequestsWithTheWindowsSettings) {
    settings_["blocked_sites"] = {"blocked.example"};
    Start();
    EXPECT_EQ(ViewOf(0).requestRules, settings_);
    EXPECT_EQ(Chrome().requestRules, settings_);
}

TEST_F(BrowserWindowTest, TabsShareOneCompiledPolicyMadeAgainForNewSettings) {
    Start({"https://a.example/", "https://b.example/"});
    ASSERT_EQ(window_->Tabs().size(), 2u);
    const auto before = window_->Tabs()[0]->Policy();
    EXPECT_EQ(window_->Tabs()[1]->Policy(), before);
    EXPECT_FALSE(before->IsBlockedSite("b.example"));

    const nlohmann::json previous = settings_;
    settings_["blocked_sites"] = {"b.example"};
    window_->ApplySettings(previous);
    const auto after = window_->Tabs()[0]->Policy();
    EXPECT_NE(after, before);
    EXPECT_EQ(window_->Tabs()[1]->Policy(), after);
    EXPECT_TRUE(after->IsBlockedSite("b.example"));
}

TEST_F(BrowserWindowTest, ChromeViewStaysOnItsPageAndOpensNoWindows) {
    Start();
    EXPECT_TRUE(Chrome().RaiseNavigationStarting("https://example.com/"));
    EXPECT_TRUE(Chrome().RaiseNavigationStarting("https://vandrel.invalid/chrome.html?x"));
    EXPECT_FALSE(Chrome().RaiseNavigationStarting("https://vandrel.invalid/chrome.html"));
    FakeView::NewWindowOutcome popup = Chrome().RaiseNewWindowRequested("https://example.com/", true);
    EXPECT_TRUE(popup.handled);
    EXPECT_EQ(popup.deferral, nullptr);
    desktop_.loop.RunPending();
    EXPECT_EQ(window_->Tabs().size(), 1u);
}

TEST_F(BrowserWindowTest, CommandLineUrlsOpenAsTabsInOrderTheLastActive) {
    Start({"https://a.example/", "https://b.example/"});
    ASSERT_EQ(Strip(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ViewOf(0).navigations, std::vector<std::string>{"https://a.example/"});
    EXPECT_EQ(ViewOf(1).navigations, std::vector<std::string>{"https://b.example/"});
    EXPECT_EQ(window_->ActiveTabId(), 2);
    EXPECT_FALSE(ViewOf(0).visible);
    EXPECT_TRUE(ViewOf(1).visible);
}

TEST_F(BrowserWindowTest, ForwardedUrlOpensATabAndBringsTheWindowForward) {
    Start();
    desktop_.lastWindow->Resize(1280, 800, os::WindowState::Minimized);
    window_->ReceiveCommandLine("\"HTTPS://B.example/Path\" \"ftp://ignored\" ");
    CompleteViews();
    ASSERT_EQ(Strip(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ViewOf(1).navigations, std::vector<std::string>{"HTTPS://B.example/Path"});
    EXPECT_EQ(window_->ActiveTabId(), 2);
    EXPECT_EQ(desktop_.lastWindow->state, os::WindowState::Normal);
    EXPECT_EQ(desktop_.lastWindow->presented, 1);
}

TEST_F(BrowserWindowTest, ForwardedEndSessionOpensNothingAndLeavesTheWindowWhereItIs) {
    Start();
    window_->ReceiveCommandLine("\"--end-session\" \"https://later.example/\" ");
    ASSERT_TRUE(Chrome().profile.CompleteClear());
    CompleteViews();
    ASSERT_EQ(window_->Tabs().size(), 1u);
    EXPECT_EQ(window_->Tabs()[0]->CurrentUrl(), "https://vandrel.invalid/home.html");
    EXPECT_EQ(desktop_.lastWindow->presented, 0);
}

TEST_F(BrowserWindowTest, AHugeForwardedLineOpensOnlyTheLimitAndTheWindowKeepsWorking) {
    Start();
    std::string line;
    for (int i = 0; i < 100000; ++i) line += "https://s" + std::to_string(i) + ".example/ ";
    window_->ReceiveCommandLine(line);
    CompleteViews();
    EXPECT_EQ(window_->Tabs().size(), 1 + kMaxForwardedTabs);
    EXPECT_NE(LogText().find("Forwarded addresses not opened: 99950"), std::string::npos);
    Command({{"cmd", "newTab"}});
    EXPECT_EQ(window_->Tabs().size(), 2 + kMaxForwardedTabs);
}

TEST_F(BrowserWindowTest, MissingEngineIsLoggedAndItsAlertCanOpenTheInstallInstructions) {
    settings_["ui_language"] = "en";
    engine_.failCall = static_cast<engine::Result>(0x80070002);
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    EXPECT_NE(LogText().find("CreateCoreWebView2EnvironmentWithOptions: -2147024894\r\n"), std::string::npos);
    ASSERT_EQ(desktop_.alerts.size(), 1u);
    EXPECT_EQ(desktop_.alerts[0].title, "Vandrel Browser");
    EXPECT_EQ(desktop_.alerts[0].text, "WebKitGTK is not installed.\nOpen the official download page?");
    EXPECT_TRUE(desktop_.alerts[0].yesNo);
    EXPECT_FALSE(desktop_.lastWindow->destroyed);
    ASSERT_TRUE(desktop_.AnswerAlert(true));
    ASSERT_EQ(desktop_.openedUris.size(), 1u);
    EXPECT_EQ(desktop_.openedUris[0].rfind("file://", 0), 0u);
    EXPECT_NE(desktop_.openedUris[0].find("README.md#install"), std::string::npos);
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
    EXPECT_TRUE(desktop_.loop.quitCalled);
}

TEST_F(BrowserWindowTest, MissingEngineAnsweredNoOpensNothing) {
    engine_.failCall = engine::kFail;
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    ASSERT_TRUE(desktop_.AnswerAlert(false));
    EXPECT_TRUE(desktop_.openedUris.empty());
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
}

TEST_F(BrowserWindowTest, FailedEnvironmentShowsTheLocalisedAlertAndEndsTheWindow) {
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    engine_.CompleteEnvironment(engine::kFail);
    EXPECT_NE(LogText().find("Environment creation failed: -2147467259\r\n"), std::string::npos);
    ASSERT_EQ(desktop_.alerts.size(), 1u);
    EXPECT_EQ(desktop_.alerts[0].text, "تعذّر تشغيل محرك المتصفح (WebKitGTK).");
    EXPECT_FALSE(desktop_.alerts[0].yesNo);
    desktop_.AnswerAlert(false);
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
}

TEST_F(BrowserWindowTest, AnEngineSandboxThatCannotStartEndsWithTheEngineFailedAlert) {
    settings_["ui_language"] = "en";
    Make();
    WindowServices services = Services();
    services.engineSandboxFault = [] { return std::string("bwrap: Failed to make / slave: Invalid argument"); };
    window_ = std::make_unique<BrowserWindow>(std::move(services));
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    EXPECT_TRUE(engine_.requested.empty());
    EXPECT_NE(LogText().find("Engine sandbox cannot start: bwrap: Failed to make / slave: Invalid argument\r\n"),
              std::string::npos);
    ASSERT_EQ(desktop_.alerts.size(), 1u);
    EXPECT_EQ(desktop_.alerts[0].text, "The browser engine (WebKitGTK) could not start.");
    desktop_.AnswerAlert(false);
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
    EXPECT_TRUE(desktop_.loop.quitCalled);
}

TEST_F(BrowserWindowTest, FailedChromeViewIsLoggedAndTheTabStillOpens) {
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    engine_.CompleteEnvironment();
    Env().CompleteView(engine::kFail);
    CompleteViews();
    ASSERT_EQ(Env().views.size(), 1u);
    EXPECT_EQ(ViewOf(0).navigations, std::vector<std::string>{"https://vandrel.invalid/home.html"});
    EXPECT_NE(LogText().find("Chrome controller failed: -2147467259\r\n"), std::string::npos);
}

TEST_F(BrowserWindowTest, ResizeLaysOutEveryTabAndTellsTheChromeTheState) {
    Start({"https://a.example/", "https://b.example/"});
    desktop_.lastWindow->Resize(900, 600, os::WindowState::Normal);
    EXPECT_EQ(*Chrome().bounds, (os::Rect{0, 4, 900, 88}));
    EXPECT_EQ(*ViewOf(0).bounds, (os::Rect{0, 88, 900, 600}));
    EXPECT_EQ(*ViewOf(1).bounds, (os::Rect{0, 88, 900, 600}));
    EXPECT_EQ(LastOfType("window"), (nlohmann::json{{"type", "window"}, {"maximized", false}}));
    desktop_.lastWindow->Resize(900, 600, os::WindowState::Minimized);
    EXPECT_FALSE(Chrome().visible);
    EXPECT_FALSE(ViewOf(1).visible);
    desktop_.lastWindow->Resize(900, 600, os::WindowState::Maximized);
    EXPECT_TRUE(Chrome().visible);
    EXPECT_TRUE(ViewOf(1).visible);
    EXPECT_FALSE(ViewOf(0).visible);
}

TEST_F(BrowserWindowTest, CloudUpdateReloadsStartPagesFindsAnOfferOnceAndSendsTheConfig) {
    Start();
    Command({{"cmd", "ready"}});
    cloud_.update = {{"latest_version", "4.1"}, {"download_url", "https://u.example/setup"}, {"signature", "c2ln"}};
    ASSERT_TRUE(notice_);
    notice_();
    desktop_.loop.RunPending();
    EXPECT_EQ(ViewOf(0).navigations, (std::vector<std::string>{"https://vandrel.invalid/home.html",
                                                               "https://vandrel.invalid/home.html"}));
    ASSERT_TRUE(window_->PendingUpdate());
    EXPECT_EQ(LastOfType("config")["update"], (nlohmann::json{{"version", "4.1"}}));

    cloud_.update["latest_version"] = "4.2";
    ViewOf(0).RaiseSourceChanged("https://site.example/", true);
    notice_();
    desktop_.loop.RunPending();
    EXPECT_EQ(ViewOf(0).navigations.size(), 2u);
    EXPECT_EQ(window_->PendingUpdate()->version, "4.1");
}

TEST_F(BrowserWindowTest, CloseRequestEndsTheWindowAndTheLoop) {
    Start();
    desktop_.lastWindow->delegate->OnCloseRequested();
    EXPECT_FALSE(desktop_.lastWindow->destroyed);
    ASSERT_TRUE(Chrome().profile.CompleteClear());  // the accounts go first
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
    EXPECT_TRUE(desktop_.loop.quitCalled);
}

TEST_F(BrowserWindowTest, WorkPostedBeforeTheWindowWentDoesNothing) {
    Start();
    ViewOf(0).RaiseNewWindowRequested("https://popup.example/", true);
    notice_();
    window_.reset();
    EXPECT_EQ(desktop_.loop.RunPending(), 2);
}

}  // namespace
}  // namespace browser
