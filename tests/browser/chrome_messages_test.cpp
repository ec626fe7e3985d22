/*
 * Checks how the browser window answers messages and keys from its chrome page, the HTML view that
 * draws the tab strip, address bar and banners. Each test starts the window through WindowFixture,
 * sends JSON commands as the chrome page would with Command, and inspects what came back: the
 * messages posted to the chrome view, the tab strip ids, the faked views' navigations, and the
 * faked OS window's state. Many checks clear Chrome().posted first so that only replies to the
 * command under test are counted. Some effects wait on a queued task, so
 * desktop_.loop.RunPending() or engine_.RunPending() must run before the check.
 */
#include <gtest/gtest.h>

#include "tests/browser/window_fixture.h"

namespace browser {
namespace {

using ChromeMessagesTest = WindowFixture;

// Start leaves one tab, id 1, on the start page, so the tabs message lists exactly that tab with
// empty title, url and favicon and both history flags false.
TEST_F(ChromeMessagesTest, ReadyIsAnsweredWithConfigTabsAndDownloadsInThatOrder) {
    Start();
    Chrome().posted.clear();
    Command({{"cmd", "ready"}});
    std::vector<nlohmann::json> posted = Posted();
    // ASSERT rather than EXPECT, so that posted[1] and posted[2] are never read past the end when
    // fewer replies arrive.
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0]["type"], "config");
    // The fixture starts with an Arabic locale and a maximized window, so the config carries lang
    // "ar", dir "rtl" and maximized true.
    EXPECT_EQ(posted[0]["lang"], "ar");
    EXPECT_EQ(posted[0]["dir"], "rtl");
    EXPECT_EQ(posted[0]["maximized"], true);
    EXPECT_EQ(posted[1], (nlohmann::json{{"type", "tabs"},
                                         {"active", 1},
                                         {"tabs",
                                          {{{"id", 1},
                                            {"title", ""},
                                            {"url", ""},
                                            {"page", "home"},
                                            {"favicon", ""},
                                            {"loading", false},
                                            {"audio", false},
                                            {"canBack", false},
                                            {"canFwd", false}}}}}));
    EXPECT_EQ(posted[2], (nlohmann::json{{"type", "downloads"}, {"items", nlohmann::json::array()}}));
}

TEST_F(ChromeMessagesTest, OnlyTheChromePageItselfIsHeard) {
    Start();
    Chrome().posted.clear();
    // Every source here differs from the exact chrome page URL: another site, the same page with a
    // query string, another page on the same host, and an empty source. None of them may open a
    // tab.
    for (const char* source : {"https://example.com/", "https://vandrel.invalid/chrome.html?x",
                               "https://vandrel.invalid/home.html", ""}) {
        Chrome().source = source;
        Command({{"cmd", "newTab"}});
    }
    Chrome().source = "https://vandrel.invalid/chrome.html";
    // Malformed input from the real source is dropped as well: text that is not JSON, a top-level
    // array, a numeric cmd, a missing cmd, a bare string and an unterminated object.
    for (const char* junk : {"not json", "[1]", "{\"cmd\":5}", "{}", "\"newTab\"", "{\"cmd\":\"newTab\""})
        Chrome().RaiseWebMessage(junk);
    EXPECT_EQ(window_->Tabs().size(), 1u);
    // Nothing posted shows that bad input is ignored quietly rather than answered with an error
    // message.
    EXPECT_TRUE(Chrome().posted.empty());
}

TEST_F(ChromeMessagesTest, TabViewsCannotSpeakForTheChromePage) {
    Start();
    ViewOf(0).source = "https://vandrel.invalid/chrome.html";
    // Tab views are created with web messages off, so a page in a tab has no message channel to
    // the window.
    EXPECT_FALSE(ViewOf(0).options.webMessages);
    // The delegate is called directly with the chrome page URL as source, to show that a message
    // arriving through a tab view is ignored even when it claims that source.
    ViewOf(0).delegate->WebMessageReceived("https://vandrel.invalid/chrome.html", R"({"cmd":"newTab"})");
    desktop_.loop.RunPending();
    EXPECT_EQ(window_->Tabs().size(), 1u);
}

struct HeightCase {
    const char* name;
    nlohmann::json command;
    int height;
};

// The window is resized between Start and the command, so each case also tests that the chosen
// height is applied to the views' bounds.
class HeightCommandTest : public WindowFixture, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(HeightCommandTest, LaysTheViewsOutAtTheClampedHeight) {
    Start();
    desktop_.lastWindow->Resize(1280, 1000, os::WindowState::Maximized);
    Command(GetParam().command);
    EXPECT_EQ(window_->ChromeHeight(), GetParam().height);
    // The chrome view's bottom and the first tab view's top both equal the height, so the tab area
    // begins exactly where the chrome ends.
    EXPECT_EQ(Chrome().bounds->bottom, GetParam().height);
    EXPECT_EQ(ViewOf(0).bounds->top, GetParam().height);
}

// Heights below 40 rise to 40, heights above the range fall to 900, and a missing or non-numeric h
// falls back to 84. The ±1e308 cases show that out-of-range doubles clamp rather than overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeightCommandTest,
    ::testing::Values(HeightCase{"TooSmall", {{"cmd", "height"}, {"h", 12}}, 40},
                      HeightCase{"Missing", {{"cmd", "height"}}, 84},
                      HeightCase{"TooLarge", {{"cmd", "height"}, {"h", 5000}}, 900},
                      HeightCase{"Usual", {{"cmd", "height"}, {"h", 120}}, 120},
                      HeightCase{"AString", {{"cmd", "height"}, {"h", "120"}}, 84},
                      HeightCase{"Huge", {{"cmd", "height"}, {"h", 1e308}}, 900},
                      HeightCase{"HugeNegative", {{"cmd", "height"}, {"h", -1e308}}, 40}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChromeMessagesTest, TabCommandsOpenActivateAndClose) {
    Start();
    Command({{"cmd", "newTab"}});
    // CompleteViews finishes the asynchronous creation of the new tab's view, so that the strip
    // and the active id are settled before they are read.
    CompleteViews();
    EXPECT_EQ(Strip(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(window_->ActiveTabId(), 2);
    Command({{"cmd", "activate"}, {"id", 1}});
    EXPECT_EQ(window_->ActiveTabId(), 1);
    Command({{"cmd", "closeTab"}, {"id", 2}});
    EXPECT_EQ(Strip(), std::vector<int32_t>{1});
}

struct WrongTypeCase {
    const char* name;
    nlohmann::json command;
};

class WrongTypedCommandTest : public WindowFixture, public ::testing::WithParamInterface<WrongTypeCase> {};

// Start with two URLs gives tabs 1 and 2 with 2 active and one navigation in its view. Every case
// must leave all of that, and the window itself, untouched.
TEST_P(WrongTypedCommandTest, ChangesNothing) {
    Start({"https://a.example/", "https://b.example/"});
    Command(GetParam().command);
    EXPECT_EQ(Strip(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(window_->ActiveTabId(), 2);
    EXPECT_EQ(ViewOf(1).navigations.size(), 1u);
    EXPECT_FALSE(desktop_.lastWindow->destroyed);
}

// Each case has a field of the wrong type, a value out of int range, an empty navigate text or an
// unknown action or command. Each must be rejected without closing, activating or navigating
// anything.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongTypedCommandTest,
    ::testing::Values(WrongTypeCase{"CloseIdAsString", {{"cmd", "closeTab"}, {"id", "1"}}},
                      WrongTypeCase{"CloseHugeId", {{"cmd", "closeTab"}, {"id", 1e300}}},
                      WrongTypeCase{"ActivateIdAsArray", {{"cmd", "activate"}, {"id", {1}}}},
                      WrongTypeCase{"NavigateTextAsNumber", {{"cmd", "navigate"}, {"text", 5}}},
                      WrongTypeCase{"NavigateEmptyText", {{"cmd", "navigate"}, {"text", ""}}},
                      WrongTypeCase{"WinActionAsObject", {{"cmd", "win"}, {"action", {{"x", 1}}}}},
                      WrongTypeCase{"DlUnknownAction", {{"cmd", "dl"}, {"action", "explode"}, {"id", 1}}},
                      WrongTypeCase{"DlIdAsString", {{"cmd", "dl"}, {"action", "cancel"}, {"id", "1"}}},
                      WrongTypeCase{"UnknownCommand", {{"cmd", "selfDestruct"}}},
                      WrongTypeCase{"CmdAsNull", {{"cmd", nullptr}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChromeMessagesTest, NavigateResolvesTheTextAndFocusesTheTab) {
    Start();
    const int focused = ViewOf(0).focused;
    // Text that looks like a host gets an https scheme. The tab view is also focused, so typing
    // goes to the page after Enter.
    Command({{"cmd", "navigate"}, {"text", "example.com"}});
    EXPECT_EQ(ViewOf(0).navigations.back(), "https://example.com");
    EXPECT_EQ(ViewOf(0).focused, focused + 1);
    Command({{"cmd", "navigate"}, {"text", "cats and dogs"}});
    // rfind with position 0 only matches at the start, so this checks that text with spaces
    // becomes a search URL.
    EXPECT_EQ(ViewOf(0).navigations.back().rfind("https://www.google.com/search?", 0), 0u);
    Command({{"cmd", "home"}});
    EXPECT_EQ(ViewOf(0).navigations.back(), "https://vandrel.invalid/home.html");
}

// Each round sets a height, activates an id that mostly does not exist and opens a tab, fifteen
// thousand commands in all. The tab count must stop at kMaxTabs, and the height ends at the upper
// clamp of 900 because the last h is 4999.
TEST_F(ChromeMessagesTest, AFloodOfCommandsLeavesTheWindowWorking) {
    Start();
    for (int i = 0; i < 5000; ++i) {
        Command({{"cmd", "height"}, {"h", i}});
        Command({{"cmd", "activate"}, {"id", i}});
        Command({{"cmd", "newTab"}});
    }
    CompleteViews();
    EXPECT_EQ(window_->Tabs().size(), kMaxTabs);
    EXPECT_EQ(window_->ChromeHeight(), 900);
    // Closing one tab after the flood proves the strip still accepts commands once the cap has
    // been reached.
    Command({{"cmd", "closeTab"}, {"id", window_->ActiveTabId()}});
    EXPECT_EQ(window_->Tabs().size(), kMaxTabs - 1);
}

TEST_F(ChromeMessagesTest, DismissDefaultSavesTheSettingAndSendsAConfigWithoutTheBanner) {
    Start();
    Command({{"cmd", "ready"}});
    EXPECT_EQ(LastOfType("config")["defaultBanner"], true);
    Command({{"cmd", "dismissDefault"}});
    // dismissDefault writes the setting and also pushes a fresh config, so the banner goes away
    // without another ready.
    EXPECT_EQ(settings_["default_browser_dismissed"], true);
    EXPECT_EQ(LastOfType("config")["defaultBanner"], false);
}

TEST_F(ChromeMessagesTest, AnsweringTheUpdateBannerHidesItForTheRestOfTheProcess) {
    // A pending update is faked before Start, so the first config offers version 4.1.
    cloud_.update = {{"latest_version", "4.1"}, {"download_url", "https://u.example/setup"}, {"signature", "c2ln"}};
    Start();
    Command({{"cmd", "ready"}});
    EXPECT_EQ(LastOfType("config")["update"], (nlohmann::json{{"version", "4.1"}}));
    Command({{"cmd", "updateLater"}});
    EXPECT_TRUE(LastOfType("config")["update"].is_null());
    // Calling notice_ and draining the loop leads to another config. The dismissal must survive
    // it: update stays null and offline stays false.
    notice_();
    desktop_.loop.RunPending();
    EXPECT_TRUE(LastOfType("config")["update"].is_null());
    EXPECT_EQ(LastOfType("config")["offline"], false);
}

TEST_F(ChromeMessagesTest, WindowButtonsMinimiseMaximiseDragAndClose) {
    Start();
    // The window starts maximized, so the first max restores it to Normal and the second maximizes
    // it again.
    Command({{"cmd", "win"}, {"action", "max"}});
    EXPECT_EQ(desktop_.lastWindow->state, os::WindowState::Normal);
    Command({{"cmd", "win"}, {"action", "max"}});
    EXPECT_EQ(desktop_.lastWindow->state, os::WindowState::Maximized);
    Command({{"cmd", "win"}, {"action", "min"}});
    EXPECT_EQ(desktop_.lastWindow->state, os::WindowState::Minimized);
    Command({{"cmd", "win"}, {"action", "drag"}});
    EXPECT_EQ(desktop_.lastWindow->moveDrags, 1);
    Command({{"cmd", "win"}, {"action", "close"}});
    // Close does not destroy the window at once. Destruction waits for a queued task and for the
    // profile clearing to complete.
    EXPECT_FALSE(desktop_.lastWindow->destroyed);
    desktop_.loop.RunPending();
    ASSERT_TRUE(Chrome().profile.CompleteClear());  // the accounts go first
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
}

TEST_F(ChromeMessagesTest, ShortcutsReachTheChromePage) {
    Start();
    Chrome().posted.clear();
    const int focused = Chrome().focused;
    // Ctrl+L pressed in a tab view is handled by the window: it focuses the chrome view and posts
    // focusUrl so that the page can select its address box.
    EXPECT_TRUE(ViewOf(0).RaiseAcceleratorKey('L', {true, false, false}));
    EXPECT_EQ(Chrome().focused, focused + 1);
    EXPECT_FALSE(LastOfType("focusUrl").is_null());
    EXPECT_TRUE(window_->HandleAccelerator('J', {true, false, false}));
    EXPECT_FALSE(LastOfType("toggleDownloads").is_null());
    EXPECT_TRUE(window_->HandleAccelerator('T', {true, false, false}));
    // Ctrl+T adds a tab, which becomes active, so the Ctrl+W that follows closes it and leaves
    // only tab 1.
    EXPECT_EQ(window_->Tabs().size(), 2u);
    EXPECT_TRUE(window_->HandleAccelerator('W', {true, false, false}));
    EXPECT_EQ(Strip(), std::vector<int32_t>{1});
    EXPECT_FALSE(window_->HandleAccelerator('X', {false, false, false}));
    // F12 in the chrome view is reported handled, so the engine's developer tools never open. A
    // KeyUp of Ctrl+C is left to the engine.
    EXPECT_TRUE(Chrome().RaiseAcceleratorKey(engine::kVkF12));
    EXPECT_FALSE(Chrome().RaiseAcceleratorKey('C', {true, false, false}, engine::KeyEventKind::KeyUp));
    // Alt+Left arrives as a SystemKeyDown because Alt is held, and it still makes the active view
    // go back once.
    EXPECT_TRUE(ViewOf(0).RaiseAcceleratorKey(engine::kVkLeft, {false, false, true}, engine::KeyEventKind::SystemKeyDown));
    EXPECT_EQ(ViewOf(0).backs, 1);
}

TEST_F(ChromeMessagesTest, DownloadsReachTheChromePageCoalesced) {
    Start();
    Chrome().posted.clear();
    auto operation =
        std::make_shared<engine::fake::FakeDownloadOperation>("https://files.example/report.pdf", "application/pdf", 100);
    // The download is marked handled, so the engine shows no UI of its own. The downloads list
    // only reaches the chrome page after the loop runs, because updates are coalesced into one
    // queued post.
    engine::DownloadStartingArgs args = ViewOf(0).RaiseDownloadStarting(operation, "report.pdf");
    EXPECT_TRUE(args.handled);
    desktop_.loop.RunPending();
    nlohmann::json downloads = LastOfType("downloads");
    ASSERT_EQ(downloads["items"].size(), 1u);
    EXPECT_EQ(downloads["items"][0]["name"], "report.pdf");
    EXPECT_FALSE(LastOfType("downloadStarted").is_null());
}

// Whatever page the chrome view was left on, an ended web process brings the chrome page
// back, which then gets the strip as it is.
TEST_F(ChromeMessagesTest, AChromePageWhoseProcessEndedIsLoadedAgainAndGetsTheTabs) {
    struct Case {
        const char* name;
        engine::ProcessFailedKind kind;
        bool loadedAgain;
    };
    const Case cases[] = {
        {"crashed or killed", engine::ProcessFailedKind::RenderProcessExited, true},
        {"hung", engine::ProcessFailedKind::RenderProcessUnresponsive, true},
        {"ended through the engine's own call", engine::ProcessFailedKind::Unknown, false},
    };
    Start();
    Command({{"cmd", "newTab"}});
    CompleteViews();
    Command({{"cmd", "activate"}, {"id", 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the source to about:blank before each case makes the reload observable as a
        // navigation back to ChromeUrl().
        Chrome().source = "about:blank";
        const size_t before = Chrome().navigations.size();
        Chrome().RaiseProcessFailed(c.kind);
        engine_.RunPending();
        // Recovery navigates to the chrome URL afresh rather than calling reload, so reloads stays
        // 0 in every case.
        EXPECT_EQ(Chrome().reloads, 0);
        // An Unknown kind is treated as the engine's own shutdown, so nothing is loaded and the
        // case ends early.
        if (!c.loadedAgain) {
            EXPECT_EQ(Chrome().navigations.size(), before);
            continue;
        }
        ASSERT_EQ(Chrome().navigations.size(), before + 1);
        EXPECT_EQ(Chrome().navigations.back(), ChromeUrl());
        EXPECT_EQ(Chrome().Source(), ChromeUrl());
        Chrome().posted.clear();
        // After the reload the page sends ready again and must get both tabs, with tab 1 still
        // active from the activate before the loop.
        Command({{"cmd", "ready"}});
        const nlohmann::json tabs = LastOfType("tabs");
        ASSERT_TRUE(tabs.is_object());
        EXPECT_EQ(tabs["active"], 1);
        ASSERT_EQ(tabs["tabs"].size(), 2u);
        EXPECT_EQ(tabs["tabs"][0]["id"], 1);
        EXPECT_EQ(tabs["tabs"][1]["id"], 2);
    }
    // The failure and its kind are written to the log.
    EXPECT_NE(LogText().find("ProcessFailed kind=1"), std::string::npos);
}

TEST_F(ChromeMessagesTest, AChromePageThatFailsToLoadIsLoadedAgainAFewTimesAndARefusalLeavesIt) {
    Start();
    const size_t before = Chrome().navigations.size();
    // A canceled navigation is not treated as a failure and triggers no reload.
    Chrome().RaiseNavigationCompleted(false, engine::kWebErrorOperationCanceled);
    EXPECT_EQ(Chrome().navigations.size(), before);
    for (int i = 0; i < 5; ++i) Chrome().RaiseNavigationCompleted(false, engine::kWebErrorConnectionReset);
    // Five connection resets give only three reloads, so retries stop at three in a row.
    ASSERT_EQ(Chrome().navigations.size(), before + 3);
    EXPECT_EQ(Chrome().navigations.back(), ChromeUrl());
    // A success starts the count again.
    Chrome().RaiseNavigationCompleted(true);
    Chrome().RaiseNavigationCompleted(false, engine::kWebErrorConnectionReset);
    // One success resets the count, so the next failure is reloaded again: before + 3 becomes
    // before + 4.
    EXPECT_EQ(Chrome().navigations.size(), before + 4);
}

}  // namespace
}  // namespace browser
