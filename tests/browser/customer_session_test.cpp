/*
 * Checks the browser window's customer-session rules by driving it with the engine, desktop and
 * profile fakes from WindowFixture, and by firing the fake loop's timers by id. A session ends
 * through a forwarded command line or the idle check. It then closes every tab, empties the
 * clipboards, removes finished downloads and asks the profile to forget the customer's accounts.
 * Exactly one start page reopens, either when that clearing answers or when its 4-second fallback
 * fires. Window close, the admin panel's sign-out and settings changes, whether applied live or by
 * a restart, follow the same pattern: each test advances one asynchronous step at a time and then
 * checks tabs, timers, the log and the profile's recorded clearings.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "admin/admin_window.h"
#include "app/folders.h"
#include "engine/fake/fake_download.h"
#include "engine/virtual_keys.h"
#include "proxy/throttling_proxy.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_client.h"
#include "tests/browser/window_fixture.h"

namespace browser {
namespace {

using engine::fake::FakeDownloadOperation;
using engine::fake::FakeProfile;

// The customer's accounts and the disk cache.
constexpr engine::BrowsingDataKinds kAccounts = 0xBFE0;
// Every fresh session is expected to show this page; OnlyAFreshStartPage compares the single tab's
// URL against it.
constexpr const char* kHome = "https://vandrel.invalid/home.html";

// Helpers shared by every parameterised suite in this file; all of them read state through the
// fixture's fakes, never through the window's internals.
class CustomerSessionTest : public WindowFixture {
protected:
    // The chrome view's profile, readable after the window has gone.
    FakeProfile& Profile() { return *Env().profiles.at(0); }
    // An end of session arrives as a forwarded command line, the same route a second start of the
    // program takes.
    void EndSession() { window_->ReceiveCommandLine("--end-session"); }
    // A customer visits a site in the first tab.
    void Visit(const std::string& url = "https://site.example/") {
        // Raising a source change counts as customer activity; the assertion stops a test from
        // measuring idle or end behaviour on a session that never became active.
        ViewOf(0).RaiseSourceChanged(url, true);
        ASSERT_TRUE(window_->CustomerActivity());
    }
    // Reads the fake desktop's record of the last window, so it stays valid after the window has
    // destroyed itself.
    bool Destroyed() const { return desktop_.lastWindow->destroyed; }
    // Pending views are completed first so that a newly opened tab has a view to inspect; a
    // history of length 1 proves no earlier customer's page is reachable with Back.
    bool OnlyAFreshStartPage() {
        CompleteViews();
        return window_->Tabs().size() == 1 && window_->Tabs()[0]->CurrentUrl() == kHome &&
               window_->ActiveTabId() == window_->Tabs()[0]->Id() && ViewOf(0).history.size() == 1;
    }
    // The clearings the session started after the one at start-up.
    std::vector<FakeProfile::Clear> LaterClears() {
        // The copy is trimmed, never the profile's own list; with no clearings at all the result
        // is simply empty.
        std::vector<FakeProfile::Clear> clears = Profile().clears;
        if (!clears.empty()) clears.erase(clears.begin());
        return clears;
    }
    // Requires lastInputTick to be set; for example, a last input at 1000 and Idle(60000) puts the
    // clock at 61000.
    void Idle(uint32_t ms) { desktop_.tickCount = *desktop_.lastInputTick + ms; }
};

// The first tab's view starts meanwhile, so that its web process is ready sooner; its page
// waits, and so does an address the customer sends it meanwhile.
TEST_F(CustomerSessionTest, StartUpClearsThePreviousCustomersAccountsBeforeTheFirstPageLoads) {
    // Make only builds the window, so the test can complete the environment, the chrome view and
    // the tab views one at a time.
    Make();
    ASSERT_TRUE(window_->Create({"https://a.example/", "https://b.example/"}, false, nullptr));
    ASSERT_TRUE(engine_.CompleteEnvironment());
    ASSERT_TRUE(Env().CompleteView());
    // The start-up clearing begins as soon as the chrome view is complete, before any tab view
    // exists.
    ASSERT_EQ(Profile().clears.size(), 1u);
    EXPECT_FALSE(Profile().clears[0].all);
    EXPECT_EQ(Profile().clears[0].kinds, kAccounts);
    // A one-shot 4000 ms fallback guards against a clearing that never answers.
    ASSERT_TRUE(desktop_.loop.HasTimer(kAccountsFallbackTimer));
    EXPECT_EQ(desktop_.loop.timers[kAccountsFallbackTimer].periodMs, 4000u);
    EXPECT_FALSE(desktop_.loop.timers[kAccountsFallbackTimer].repeat);
    // The second completed view is the first tab's view; ids 1 and 2 show that both tabs exist
    // while their pages still wait.
    ASSERT_TRUE(Env().CompleteView());
    EXPECT_EQ(Strip(), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(ViewOf(0).navigations.empty());
    // An address typed while the clearing runs is held, not sent, and it replaces the tab's
    // initial URL.
    window_->Tabs()[0]->Navigate("https://typed.example/");
    CompleteViews();
    for (size_t i : {0, 1}) EXPECT_TRUE(ViewOf(i).navigations.empty()) << i;
    EXPECT_EQ(window_->Tabs()[1]->CurrentUrl(), "https://b.example/");

    // Completion releases every held navigation at once and cancels the fallback timer.
    ASSERT_TRUE(Profile().CompleteClear());
    EXPECT_EQ(ViewOf(0).navigations, std::vector<std::string>{"https://typed.example/"});
    EXPECT_EQ(ViewOf(1).navigations, std::vector<std::string>{"https://b.example/"});
    EXPECT_FALSE(desktop_.loop.HasTimer(kAccountsFallbackTimer));
}

// With no URLs given, the first tab opens at the start page once it is released.
TEST_F(CustomerSessionTest, AStartUpClearingThatNeverAnswersHoldsTheFirstPage4SecondsAtMost) {
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    ASSERT_TRUE(engine_.CompleteEnvironment());
    ASSERT_TRUE(Env().CompleteView());
    CompleteViews();
    EXPECT_TRUE(ViewOf(0).navigations.empty());
    // The fallback alone releases the page; the later real completion must not navigate a second
    // time, as the unchanged list at the end shows.
    ASSERT_TRUE(desktop_.loop.FireTimer(kAccountsFallbackTimer));
    EXPECT_EQ(ViewOf(0).navigations, std::vector<std::string>{kHome});
    ASSERT_TRUE(Profile().CompleteClear());
    EXPECT_EQ(Strip(), std::vector<int32_t>{1});
    EXPECT_EQ(ViewOf(0).navigations, std::vector<std::string>{kHome});
}

TEST_F(CustomerSessionTest, WithoutForgetAccountsTheFirstTabsOpenAtOnceAndNothingIsCleared) {
    // With forget_accounts off, nothing waits, so the first tab is open right after Start.
    settings_["forget_accounts"] = false;
    Start();
    EXPECT_EQ(Strip(), std::vector<int32_t>{1});
    EXPECT_TRUE(Profile().clears.empty());
}

// Even without a clearing, the end of session still renews the network session, and it does so
// immediately.
TEST_F(CustomerSessionTest, WithoutForgetAccountsTheNextCustomerStillGetsANewNetworkSession) {
    settings_["forget_accounts"] = false;
    Start();
    Visit();
    EndSession();
    EXPECT_TRUE(Profile().clears.empty());
    // renewals counts how often the environment has started a new network session.
    EXPECT_EQ(Env().renewals, 1);
    EXPECT_TRUE(OnlyAFreshStartPage());
}

// Sets up a customer with two tabs, full screen and two downloads, one finished and one still
// running, and checks what survives the end of session.
TEST_F(CustomerSessionTest, EndingTheSessionLeavesOneFreshStartPageAndNothingOfTheCustomer) {
    Start({"https://mail.example/"});
    Visit("https://mail.example/inbox");
    window_->OpenTab("https://shop.example/", false);
    ViewOf(0).RaiseFullScreenChanged(true);
    CompleteViews();
    // 10 of 10 bytes finishes this one; the other receives only 5 of 1000 bytes, so it is still in
    // progress when the session ends.
    auto finished = std::make_shared<FakeDownloadOperation>("https://files.example/a.pdf", "application/pdf", 10);
    auto running = std::make_shared<FakeDownloadOperation>("https://files.example/b.iso", "application/pdf", 1000);
    ViewOf(0).RaiseDownloadStarting(finished, "a.pdf");
    ViewOf(0).RaiseDownloadStarting(running, "b.iso");
    finished->Receive(10, 10);
    finished->Complete();
    running->Receive(5, 1000);
    // Fate 0 belongs to the chrome view; fates 1 and 2 are the two tab views, kept so they can be
    // checked after the tabs are gone.
    std::vector<std::shared_ptr<const engine::fake::FakeView::Fate>> oldViews = {Env().fates.at(1), Env().fates.at(2)};
    // Clearing the posted messages makes LastOfType see only what the end of session sent.
    Chrome().posted.clear();

    EndSession();
    for (const auto& fate : oldViews) EXPECT_TRUE(fate->destroyed);
    EXPECT_TRUE(window_->Tabs().empty());
    // The chrome view is told about the empty strip, with active 0.
    EXPECT_EQ(LastOfType("tabs"), (nlohmann::json{{"type", "tabs"}, {"tabs", nlohmann::json::array()}, {"active", 0}}));
    EXPECT_FALSE(window_->CustomerActivity());
    EXPECT_NE(LogText().find("Customer session ended: tabs closed"), std::string::npos);
    ASSERT_EQ(LaterClears().size(), 1u);
    EXPECT_EQ(LaterClears()[0].kinds, kAccounts);
    // The clearing reaches the session the customer's pages used; only then a new one.
    EXPECT_EQ(Env().renewals, 0);

    ASSERT_TRUE(Profile().CompleteClear());
    EXPECT_EQ(Env().renewals, 1);
    EXPECT_TRUE(OnlyAFreshStartPage());
    // Flushing pending work posts the download list; only the running download remains, because
    // the finished one belonged to the ended customer.
    desktop_.loop.RunPending();
    nlohmann::json items = LastOfType("downloads")["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["name"], "b.iso");
    EXPECT_EQ(items[0]["state"], "progress");
    // The running download keeps being tracked across the session change and reaches done.
    running->Receive(1000, 1000);
    running->Complete();
    desktop_.loop.RunPending();
    EXPECT_EQ(LastOfType("downloads")["items"][0]["state"], "done");
}

// Neither end of session is acted on: the first arrives before the environment exists, the second
// before the chrome view is complete.
TEST_F(CustomerSessionTest, EndOfSessionBeforeTheChromeViewExistsDoesNothing) {
    Make();
    ASSERT_TRUE(window_->Create({}, false, nullptr));
    EndSession();
    ASSERT_TRUE(engine_.CompleteEnvironment());
    EndSession();
    EXPECT_EQ(LogText().find("Customer session ended"), std::string::npos);
}

// The first pop-up gets its tab once the loop runs but still waits for its view; the second still
// waits for its tab. Both must be answered with no window.
TEST_F(CustomerSessionTest, PopUpsBeingCreatedWhenTheSessionEndsNeverAppear) {
    Start();
    Visit();
    auto waitingForItsView = ViewOf(0).RaiseNewWindowRequested("https://popup.example/a", true);
    desktop_.loop.RunPending();
    ASSERT_EQ(window_->Tabs().size(), 2u);
    auto waitingForItsTab = ViewOf(0).RaiseNewWindowRequested("https://popup.example/b", true);
    ASSERT_TRUE(waitingForItsView.deferral && waitingForItsTab.deferral);
    EndSession();
    desktop_.loop.RunPending();
    ASSERT_TRUE(Profile().CompleteClear());
    CompleteViews();
    for (const auto& popup : {waitingForItsView, waitingForItsTab}) {
        EXPECT_TRUE(popup.deferral->completed);
        // A null new window in a completed deferral tells the engine the pop-up is refused.
        EXPECT_EQ(popup.deferral->newWindow, nullptr);
    }
    EXPECT_TRUE(OnlyAFreshStartPage());
}

// A hundred ends queue clearings; the loop answers each one until none is pending, and the window
// must still have one start page, no leftover timer and no destruction.
TEST_F(CustomerSessionTest, AHundredForwardedEndsOfSessionLeaveOneStartPage) {
    Start();
    Visit();
    for (int i = 0; i < 100; ++i) EndSession();
    while (Profile().CompleteClear()) {
    }
    EXPECT_TRUE(OnlyAFreshStartPage());
    EXPECT_FALSE(desktop_.loop.HasTimer(kAccountsFallbackTimer));
    EXPECT_FALSE(Destroyed());
}

TEST_F(CustomerSessionTest, AFailingAccountClearingIsLoggedAndTheSessionGoesOn) {
    Start();
    // failCall makes the clearing call itself fail at once, so the start page opens without
    // waiting and without a fallback timer.
    Profile().failCall = engine::kFail;
    EndSession();
    EXPECT_NE(LogText().find("Forgetting accounts failed: -2147467259"), std::string::npos);
    EXPECT_TRUE(OnlyAFreshStartPage());
    EXPECT_FALSE(desktop_.loop.HasTimer(kAccountsFallbackTimer));

    Profile().failCall = engine::kOk;
    EndSession();
    // A clearing that starts but completes with an error is logged with its own result code and
    // still opens the start page.
    ASSERT_TRUE(Profile().CompleteClear(engine::kAborted));
    EXPECT_NE(LogText().find("Forgetting accounts failed: -2147467260"), std::string::npos);
    EXPECT_TRUE(OnlyAFreshStartPage());
}

// One action per value; ContinuationTest applies them in order and completes the views after each
// one.
enum class Step { EndSession, CompleteOk, CompleteFail, FireAccountsTimer, FireCloseTimer, RequestClose };

// tabs is the expected tab count at the end, accountsTimer whether the accounts fallback is still
// pending, and destroyed whether the window is gone.
struct ContinuationCase {
    const char* name;
    std::vector<Step> steps;
    size_t tabs;
    bool accountsTimer;
    bool destroyed;
};

class ContinuationTest : public CustomerSessionTest, public ::testing::WithParamInterface<ContinuationCase> {};

TEST_P(ContinuationTest, TheStartPageComesOnceAfterTheClearingOrTheFallback) {
    Start();
    // Completing the views after every step lets a start page opened by one step have its view
    // before the next step runs.
    for (Step step : GetParam().steps) {
        switch (step) {
            case Step::EndSession:
                EndSession();
                break;
            case Step::CompleteOk:
                ASSERT_TRUE(Profile().CompleteClear());
                break;
            case Step::CompleteFail:
                ASSERT_TRUE(Profile().CompleteClear(engine::kFail));
                break;
            case Step::FireAccountsTimer:
                ASSERT_TRUE(desktop_.loop.FireTimer(kAccountsFallbackTimer));
                break;
            case Step::FireCloseTimer:
                ASSERT_TRUE(desktop_.loop.FireTimer(kCloseFallbackTimer));
                break;
            case Step::RequestClose:
                window_->RequestClose();
                break;
        }
        CompleteViews();
    }
    EXPECT_EQ(window_->Tabs().size(), GetParam().tabs);
    for (const auto& tab : window_->Tabs()) EXPECT_EQ(tab->CurrentUrl(), kHome);
    EXPECT_EQ(desktop_.loop.HasTimer(kAccountsFallbackTimer), GetParam().accountsTimer);
    EXPECT_EQ(Destroyed(), GetParam().destroyed);
}

using S = Step;
// Each case is a script of steps followed by the expected end state. In SecondWhileOnePends, the
// second end runs at once, so one tab opens while the first clearing's timer is still pending. In
// LateAnswer, a completion after a fallback and a new end must not open the new session's page.
// After RequestClose, no step opens a tab.
INSTANTIATE_TEST_SUITE_P(
    Rules, ContinuationTest,
    ::testing::Values(
        ContinuationCase{"NoTabWhileTheClearingRuns", {S::EndSession}, 0, true, false},
        ContinuationCase{"CompletionOpensTheStartPage", {S::EndSession, S::CompleteOk}, 1, false, false},
        ContinuationCase{"FailedCompletionOpensItToo", {S::EndSession, S::CompleteFail}, 1, false, false},
        ContinuationCase{"FallbackOpensItAfter4Seconds", {S::EndSession, S::FireAccountsTimer}, 1, false, false},
        ContinuationCase{"CompletionAfterTheFallbackOpensNoSecond",
                         {S::EndSession, S::FireAccountsTimer, S::CompleteOk}, 1, false, false},
        ContinuationCase{"SecondWhileOnePendsRunsItsOwnAtOnce", {S::EndSession, S::EndSession}, 1, true, false},
        ContinuationCase{"ThePendingOneThenFindsTheTabThere",
                         {S::EndSession, S::EndSession, S::CompleteOk}, 1, false, false},
        ContinuationCase{"LateAnswerToAnEarlierClearingDoesNotEndTheNext",
                         {S::EndSession, S::FireAccountsTimer, S::EndSession, S::CompleteOk}, 0, true, false},
        ContinuationCase{"CloseDuringThePendingClearOpensNothing",
                         {S::EndSession, S::RequestClose, S::CompleteOk, S::CompleteOk}, 0, false, true},
        ContinuationCase{"BothFallbacksAfterACloseOpenNothing",
                         {S::EndSession, S::RequestClose, S::FireAccountsTimer, S::FireCloseTimer}, 0, false, true},
        ContinuationCase{"EndOfSessionAfterTheCloseBeganDoesNothing",
                         {S::RequestClose, S::EndSession, S::FireCloseTimer}, 0, false, true}),
    [](const ::testing::TestParamInfo<ContinuationCase>& info) { return std::string(info.param.name); });

// minutes is the idle limit setting, activity whether the customer visited a site, lastInput and
// now are millisecond tick counts, playing says whether the tab plays audio, and ends is the
// expected outcome.
struct IdleCase {
    const char* name;
    int minutes;
    bool activity;
    uint32_t lastInput;
    uint32_t now;
    bool playing;
    bool ends;
};

class IdleCheckTest : public CustomerSessionTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleCheckTest, EndsTheSessionOnlyAfterTheLimitWithoutInputOrSound) {
    settings_["idle_reset_minutes"] = GetParam().minutes;
    Start();
    if (GetParam().activity) Visit();
    ViewOf(0).playingAudio = GetParam().playing;
    ViewOf(0).RaisePlayingAudioChanged(GetParam().playing);
    // Both ticks are set directly, so the elapsed time is now minus lastInput in unsigned 32-bit
    // arithmetic.
    desktop_.lastInputTick = GetParam().lastInput;
    desktop_.tickCount = GetParam().now;
    ASSERT_TRUE(desktop_.loop.FireTimer(kIdleCheckTimer));
    const bool ended = LogText().find("Customer session ended") != std::string::npos;
    EXPECT_EQ(ended, GetParam().ends);
    EXPECT_EQ(LogText().find("No input for " + std::to_string(GetParam().minutes) + " min") != std::string::npos,
              GetParam().ends);
    // The idle check repeats: it stays scheduled whether or not it ended the session.
    EXPECT_TRUE(desktop_.loop.HasTimer(kIdleCheckTimer));
}

// AtTheLimit: 61000 - 1000 = 60000 ms, exactly 1 minute, ends; 60999 gives 59999 and does not.
// Zero or negative minutes turn the check off. 720 minutes is 43,200,000 ms past input. 100000
// minutes is 6,000,000,000 ms, beyond the 32-bit clock; wrapped, it would become 1,705,032,704 ms,
// which 0xFFFFFFFF exceeds. Wrapped ticks: 0x1000 - 0xFFFFF000 = 8192 ms keeps; 30000 - 0xFFFF0000
// = 95536 ms ends.
INSTANTIATE_TEST_SUITE_P(
    Rules, IdleCheckTest,
    ::testing::Values(IdleCase{"AtTheLimit", 1, true, 1000, 61000, false, true},
                      IdleCase{"JustBelowTheLimit", 1, true, 1000, 60999, false, false},
                      IdleCase{"ZeroMinutesNever", 0, true, 0, 4000000000u, false, false},
                      IdleCase{"NegativeMinutesNever", -5, true, 0, 4000000000u, false, false},
                      IdleCase{"StartPageOnlyNever", 1, false, 0, 4000000000u, false, false},
                      IdleCase{"SoundHoldsItOff", 1, true, 0, 4000000000u, true, false},
                      IdleCase{"MostMinutesAllowed", 720, true, 5, 5 + 720u * 60000u, false, true},
                      IdleCase{"MinutesBeyondTheClockNeverWrapIntoAShortLimit", 100000, true, 0, 0xFFFFFFFFu, false,
                               false},
                      IdleCase{"ClockWrappedRecentInputKeeps", 1, true, 0xFFFFF000u, 0x1000u, false, false},
                      IdleCase{"ClockWrappedOldInputEnds", 1, true, 0xFFFF0000u, 30000u, false, true}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

// With no known last input time, even an enormous tick count must not end the session.
TEST_F(CustomerSessionTest, WithoutALastInputTimeNoSessionEnds) {
    settings_["idle_reset_minutes"] = 1;
    Start();
    Visit();
    desktop_.lastInputTick.reset();
    desktop_.tickCount = 4000000000u;
    ASSERT_TRUE(desktop_.loop.FireTimer(kIdleCheckTimer));
    EXPECT_EQ(LogText().find("Customer session ended"), std::string::npos);
}

struct PanelCase {
    const char* name;
    uint32_t quietInPanelMs;  // since the last input in the panel
    bool endsByIdleReset;     // else by an end of session from a second start
    bool panelStays;
    bool sessionEnds;
};

// Adds helpers for opening the admin panel and reaching its view.
class AdminPanelSessionTest : public CustomerSessionTest, public ::testing::WithParamInterface<PanelCase> {
protected:
    // The panel's view is cast to the fake view type so the test can raise messages from it.
    engine::fake::FakeView& Panel() { return *static_cast<engine::fake::FakeView*>(window_->Admin()->View()); }
    void OpenPanel() {
        // The letter A with the first two modifier flags set is the accelerator that opens the
        // panel from the chrome view.
        ASSERT_TRUE(Chrome().RaiseAcceleratorKey(engine::KeyOfLetter('A'), engine::KeyModifiers{true, true, false}));
        ASSERT_TRUE(window_->AdminOpen());
        CompleteViews();
        ASSERT_NE(window_->Admin()->View(), nullptr);
    }
};

// The panel holds off the idle reset only while the operator uses it: left alone for the
// sign-out time it is closed, and the idle reset then runs as usual. Every end of session
// closes it.
TEST_P(AdminPanelSessionTest, ThePanelGoesWithEveryEndOfSessionAndWhenLeftAlone) {
    // The panel opens at tick 1000 and reports activity at tick 5000; the idle check then runs
    // after quietInPanelMs more, or a command-line end arrives instead.
    settings_["idle_reset_minutes"] = 1;
    Start();
    Visit();
    desktop_.tickCount = 1000;
    OpenPanel();
    desktop_.tickCount = 5000;
    // An activity message from the panel's page moves the panel's own last input tick.
    Panel().RaiseWebMessage(nlohmann::json{{"cmd", "activity"}}.dump());
    ASSERT_EQ(window_->Admin()->LastInputTick(), 5000u);
    // Input in the panel is input on the display too; the customer's tab is idle anyway.
    desktop_.lastInputTick = 5000;
    if (GetParam().endsByIdleReset) {
        desktop_.tickCount = 5000 + GetParam().quietInPanelMs;
        ASSERT_TRUE(desktop_.loop.FireTimer(kIdleCheckTimer));
    } else {
        EndSession();
    }
    EXPECT_EQ(window_->AdminOpen(), GetParam().panelStays);
    EXPECT_EQ(LogText().find("Customer session ended") != std::string::npos, GetParam().sessionEnds);
    if (GetParam().sessionEnds) {
        ASSERT_TRUE(Profile().CompleteClear());
        EXPECT_TRUE(OnlyAFreshStartPage());
    }
    // Closing afterwards clears accounts; its completion destroys the window, and the panel goes
    // with it.
    window_->RequestClose();
    ASSERT_TRUE(Profile().CompleteClear());
    EXPECT_TRUE(Destroyed());
    EXPECT_FALSE(window_->AdminOpen());
}

// One millisecond short of the sign-out time keeps the panel and holds off the reset; exactly the
// sign-out time closes it so the reset runs; a command-line end closes it at any time.
INSTANTIATE_TEST_SUITE_P(
    Panel, AdminPanelSessionTest,
    ::testing::Values(PanelCase{"InUseHoldsOffTheIdleReset", kAdminSignOutMs - 1, true, true, false},
                      PanelCase{"LeftAloneIsClosedAndTheIdleResetRuns", kAdminSignOutMs, true, false, true},
                      PanelCase{"EndOfSessionClosesItInUse", 0, false, false, true}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

// Without a customer visit there is no idle reset, yet the check still closes a panel left alone.
TEST_F(AdminPanelSessionTest, APanelLeftAloneIsSignedOutEvenWithoutAnIdleReset) {
    Start();
    OpenPanel();
    // The panel opens with the clock where Start left it; the first firing stays 1 ms short of the
    // sign-out time, the second reaches it.
    desktop_.tickCount = kAdminSignOutMs - 1;
    ASSERT_TRUE(desktop_.loop.FireTimer(kIdleCheckTimer));
    ASSERT_TRUE(window_->AdminOpen());
    desktop_.tickCount = kAdminSignOutMs;
    ASSERT_TRUE(desktop_.loop.FireTimer(kIdleCheckTimer));
    EXPECT_FALSE(window_->AdminOpen());
    EXPECT_NE(LogText().find("Admin panel closed after 3 min without input"), std::string::npos);
    // Opened again, it is a new panel that signs in afresh.
    OpenPanel();
    // The reopened panel's last input is the time it opened, not the old panel's value.
    EXPECT_EQ(window_->Admin()->LastInputTick(), kAdminSignOutMs);
}

// What the engine wrote for the customer goes; what the customer renamed or replaced, a
// download still running and the operator's own files stay.
TEST_F(CustomerSessionTest, TheEndOfSessionRemovesTheFilesTheCustomerDownloadedAndNothingElse) {
    // Each download is written to disk by the test and then given its own fate, so the end of
    // session meets every case at once.
    const std::string folder = dir_ / "dl";
    std::filesystem::create_directories(folder);
    settings_["download_path"] = folder;
    testing_support::WriteText(folder + "/rules.txt", "the operator's\n");
    Start();
    Visit();
    auto download = [&](const std::string& name, const std::string& bytes) {
        auto operation = std::make_shared<FakeDownloadOperation>("https://files.example/" + name, "application/pdf",
                                                                 static_cast<int64_t>(bytes.size()) * 2);
        // The engine is told to save under the configured download folder with the name it
        // suggested.
        const std::string path = ViewOf(0).RaiseDownloadStarting(operation, name).resultFilePath;
        EXPECT_EQ(path, folder + "/" + name);
        testing_support::WriteText(path, bytes);
        operation->Receive(static_cast<int64_t>(bytes.size()), static_cast<int64_t>(bytes.size()) * 2);
        return operation;
    };
    download("report.pdf", "finished")->Complete();
    // Downloads interrupted by the user or by the network count as the customer's files too, and
    // are removed.
    download("big.iso", "partial")->Interrupt(engine::kInterruptUserCanceled);
    download("broken.zip", "failed")->Interrupt(engine::kInterruptNetworkFailed);
    download("photo.jpg", "renamed")->Complete();
    // Renamed after completion, so the completed download's path no longer exists.
    std::filesystem::rename(folder + "/photo.jpg", folder + "/mine.jpg");
    download("notes.txt", "replaced")->Complete();
    // Same name, new file: the removal has to tell it apart from the download, not go by the path
    // alone.
    std::filesystem::remove(folder + "/notes.txt");
    testing_support::WriteText(folder + "/notes.txt", "the customer's own notes\n");
    download("grown.txt", "changed")->Complete();
    // The pause gives the rewrite a modification time later than the one at completion.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    testing_support::WriteText(folder + "/grown.txt", "changed since\n");
    auto running = download("movie.bin", "still coming");

    EndSession();
    for (const char* gone : {"report.pdf", "big.iso", "broken.zip"})
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + gone)) << gone;
    for (const char* kept : {"rules.txt", "mine.jpg", "notes.txt", "grown.txt", "movie.bin"})
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + kept)) << kept;
    EXPECT_EQ(testing_support::ReadText(folder + "/notes.txt"), "the customer's own notes\n");
    // Exactly three files are removed: report.pdf, big.iso and broken.zip.
    EXPECT_NE(LogText().find("Downloaded files removed: 3"), std::string::npos);
    // The download still running ends in the next session and goes with that one, here
    // at a close that clears the customer's accounts.
    running->Complete();
    // Completing the end-of-session clearing is what lets the next session start.
    ASSERT_TRUE(Profile().CompleteClear());
    CompleteViews();
    // The close removes the next session's downloads but leaves the operator's rules.txt.
    window_->RequestClose();
    EXPECT_FALSE(std::filesystem::exists(folder + "/movie.bin"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/rules.txt"));
}

// Start alone leaves the count at 0; a command-line end and an idle end each add one.
TEST_F(CustomerSessionTest, EveryEndOfSessionEmptiesTheClipboardsButAStartDoesNot) {
    settings_["idle_reset_minutes"] = 1;
    Start();
    EXPECT_EQ(desktop_.clipboardClears, 0);
    Visit();
    EndSession();
    EXPECT_EQ(desktop_.clipboardClears, 1);
    ASSERT_TRUE(Profile().CompleteClear());
    CompleteViews();
    Visit();
    // The last input was at Visit, so 60000 ms reaches the 1-minute limit.
    Idle(60000);
    ASSERT_TRUE(desktop_.loop.FireTimer(kIdleCheckTimer));
    EXPECT_EQ(desktop_.clipboardClears, 2);
}

// Ten idle minutes with audio playing keep the page; the first check after the audio stops ends
// the session.
TEST_F(CustomerSessionTest, MusicKeepsTheSessionAndTheNextCheckAfterItStopsEndsIt) {
    settings_["idle_reset_minutes"] = 2;
    Start();
    Visit();
    ViewOf(0).playingAudio = true;
    ViewOf(0).RaisePlayingAudioChanged(true);
    Idle(10 * 60000);
    ASSERT_TRUE(desktop_.loop.FireTimer(kIdleCheckTimer));
    EXPECT_EQ(window_->Tabs()[0]->CurrentUrl(), "https://site.example/");
    ViewOf(0).playingAudio = false;
    ViewOf(0).RaisePlayingAudioChanged(false);
    ASSERT_TRUE(desktop_.loop.FireTimer(kIdleCheckTimer));
    ASSERT_TRUE(Profile().CompleteClear());
    EXPECT_TRUE(OnlyAFreshStartPage());
    EXPECT_NE(LogText().find("No input for 2 min"), std::string::npos);
    // Twenty idle minutes on the fresh start page alone start no second clearing, because the new
    // session has no customer activity.
    Idle(20 * 60000);
    ASSERT_TRUE(desktop_.loop.FireTimer(kIdleCheckTimer));
    EXPECT_EQ(LaterClears().size(), 1u);
}

// settings replaces the whole settings object, profileAbsent hides the chrome view's profile,
// clears says whether closing starts a clearing, and all says whether that clearing covers
// everything.
struct CloseCase {
    const char* name;
    nlohmann::json settings;
    bool profileAbsent;
    bool clears;
    bool all;
};

class RequestCloseTest : public CustomerSessionTest, public ::testing::WithParamInterface<CloseCase> {};

// Tabs go first in every case; the window then either closes at once or waits for the clearing or
// the 4-second close fallback.
TEST_P(RequestCloseTest, ClearsWhatTheSettingsSayAfterTheTabsAreGone) {
    settings_ = GetParam().settings;
    Start({"https://bank.example/"});
    // Set after Start, so only the close sees a missing profile.
    Chrome().profileAbsent = GetParam().profileAbsent;
    const size_t before = Profile().clears.size();
    std::shared_ptr<const engine::fake::FakeView::Fate> tab = Env().fates.at(1);
    window_->RequestClose();
    EXPECT_TRUE(window_->Tabs().empty());
    EXPECT_TRUE(tab->destroyed);
    if (!GetParam().clears) {
        EXPECT_EQ(Profile().clears.size(), before);
        EXPECT_TRUE(Destroyed());
        return;
    }
    ASSERT_EQ(Profile().clears.size(), before + 1);
    EXPECT_EQ(Profile().clears.back().all, GetParam().all);
    // A full clearing passes kinds 0 with all set; otherwise only the account kinds are cleared.
    EXPECT_EQ(Profile().clears.back().kinds, GetParam().all ? 0u : kAccounts);
    EXPECT_FALSE(Destroyed());
    ASSERT_TRUE(desktop_.loop.HasTimer(kCloseFallbackTimer));
    EXPECT_EQ(desktop_.loop.timers[kCloseFallbackTimer].periodMs, 4000u);
    // Even a failed completion closes the window and quits the loop, and the fallback timer is
    // cancelled.
    ASSERT_TRUE(Profile().CompleteClear(engine::kFail));
    EXPECT_TRUE(Destroyed());
    EXPECT_TRUE(desktop_.loop.quitCalled);
    EXPECT_FALSE(desktop_.loop.HasTimer(kCloseFallbackTimer));
}

// clear_data_on_exit takes precedence over forget_accounts; with neither set, or with no profile,
// the window closes without clearing.
INSTANTIATE_TEST_SUITE_P(
    Settings, RequestCloseTest,
    ::testing::Values(
        CloseCase{"DefaultsForgetAccounts", nlohmann::json::object(), false, true, false},
        CloseCase{"ClearOnExitClearsAll", {{"clear_data_on_exit", true}}, false, true, true},
        CloseCase{"ClearOnExitWinsWithoutForget", {{"clear_data_on_exit", true}, {"forget_accounts", false}}, false,
                  true, true},
        CloseCase{"NeitherClosesAtOnce", {{"clear_data_on_exit", false}, {"forget_accounts", false}}, false, false,
                  false},
        CloseCase{"NoProfileClosesAtOnce", {{"clear_data_on_exit", true}}, true, false, false}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// The second request starts no second clearing; the fallback closes and destroys the chrome view,
// and its pending completion goes with it.
TEST_F(CustomerSessionTest, AClearingThatHangsClosesTheWindowAfter4SecondsAndLateNewsIsHarmless) {
    Start();
    window_->RequestClose();
    window_->RequestClose();
    EXPECT_EQ(LaterClears().size(), 1u);
    std::shared_ptr<const engine::fake::FakeView::Fate> chrome = Env().fates.at(0);
    ASSERT_TRUE(desktop_.loop.FireTimer(kCloseFallbackTimer));
    EXPECT_TRUE(Destroyed());
    EXPECT_TRUE(chrome->closed);
    EXPECT_TRUE(chrome->destroyed);  // and its clearing's completion with it
    window_->RequestClose();
    // After destruction there is no fallback timer left to fire.
    EXPECT_EQ(desktop_.loop.FireTimer(kCloseFallbackTimer), false);
}

// A clearing call that fails at once closes immediately, with no timer and no failure logged.
TEST_F(CustomerSessionTest, ACloseCallThatFailsAtOnceClosesAtOnce) {
    Start();
    Profile().failCall = engine::kFail;
    window_->RequestClose();
    EXPECT_TRUE(Destroyed());
    EXPECT_FALSE(desktop_.loop.HasTimer(kCloseFallbackTimer));
    EXPECT_EQ(LogText().find("failed"), std::string::npos);
}

// callResult is what the clearing call returns, completion is what its asynchronous answer
// reports, and expected is the single value the callback must receive.
struct AdminClearCase {
    const char* name;
    bool profileAbsent;
    engine::Result callResult;
    engine::Result completion;
    bool expected;
};

class AdminClearTest : public CustomerSessionTest, public ::testing::WithParamInterface<AdminClearCase> {};

// An administrator's request to clear browsing data reports its outcome through a callback and
// leaves the window and its tab in place.
TEST_P(AdminClearTest, TheCallbackHearsOnceWhetherEverythingWasCleared) {
    Start();
    Chrome().profileAbsent = GetParam().profileAbsent;
    Profile().failCall = GetParam().callResult;
    std::vector<bool> answers;
    window_->ClearBrowsingData([&](bool ok) { answers.push_back(ok); });
    // CompleteClear is false when nothing is pending, as when the call failed or there was no
    // profile; the answer must already have arrived.
    if (Profile().CompleteClear(GetParam().completion)) {
        EXPECT_TRUE(Profile().clears.back().all);
    }
    // Exactly one answer, in every case.
    EXPECT_EQ(answers, std::vector<bool>{GetParam().expected});
    EXPECT_FALSE(Destroyed());
    EXPECT_EQ(window_->Tabs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, AdminClearTest,
    ::testing::Values(AdminClearCase{"Cleared", false, engine::kOk, engine::kOk, true},
                      AdminClearCase{"EngineReportsFailure", false, engine::kOk, engine::kFail, false},
                      AdminClearCase{"CallFailsAtOnce", false, engine::kFail, engine::kOk, false},
                      AdminClearCase{"NoProfile", true, engine::kOk, engine::kOk, false}),
    [](const ::testing::TestParamInfo<AdminClearCase>& info) { return std::string(info.param.name); });

// previous and saved are the settings before and after a save, restart says whether the engine has
// to restart, and rate is the proxy's expected rate, with 0 meaning no limit.
struct ApplyCase {
    const char* name;
    nlohmann::json previous;
    nlohmann::json saved;
    bool restart;
    int32_t rate;
};

class ApplySettingsTest : public CustomerSessionTest, public ::testing::WithParamInterface<ApplyCase> {};

// Checks that a save reaches the tabs, the chrome view's request rules and the proxy live, and
// that only engine-level changes schedule a restart.
TEST_P(ApplySettingsTest, NewSettingsReachTabsProxyAndPageAndRestartOnlyWhenTheEngineMust) {
    settings_ = GetParam().previous;
    proxy::ThrottlingProxy proxy;
    Make();
    ASSERT_TRUE(window_->Create({}, false, &proxy));
    ASSERT_TRUE(engine_.CompleteEnvironment());
    ASSERT_TRUE(Env().CompleteView());
    // Its result is ignored; this only lets the start-up clearing finish so the first tab loads.
    Profile().CompleteClear();
    CompleteViews();
    const nlohmann::json previous = settings_;
    settings_ = GetParam().saved;
    Chrome().posted.clear();

    // ApplySettings returns whether a restart was scheduled.
    EXPECT_EQ(window_->ApplySettings(previous), GetParam().restart);
    EXPECT_EQ(window_->Tabs()[0]->Settings(), settings_);
    EXPECT_EQ(Chrome().requestRules, settings_);
    EXPECT_EQ(proxy.Rate(), GetParam().rate);
    EXPECT_FALSE(LastOfType("config").is_null());
    const nlohmann::json toast = LastOfType("toast");
    EXPECT_EQ(desktop_.loop.HasTimer(kRestartTimer), GetParam().restart);
    if (!GetParam().restart) {
        EXPECT_TRUE(toast.is_null());
        return;
    }
    // The chrome view is asked to show a restarting toast with no arguments, and the restart waits
    // 1500 ms.
    EXPECT_EQ(toast, (nlohmann::json{{"type", "toast"}, {"key", "restarting"}, {"args", nlohmann::json::object()}}));
    EXPECT_EQ(desktop_.loop.timers[kRestartTimer].periodMs, 1500u);
    const size_t clears = Profile().clears.size();
    // The restart starts the program again with --restart, closes the window and clears nothing.
    ASSERT_TRUE(desktop_.loop.FireTimer(kRestartTimer));
    EXPECT_EQ(started_, (std::vector<std::vector<std::string>>{{app::ExePath(), "--restart"}}));
    EXPECT_TRUE(Destroyed());
    EXPECT_EQ(clears, Profile().clears.size());
}

// Speed limit changes and blocked sites take effect live; a rate of 0 means no limit. Only the
// language change restarts; the theme does not.
INSTANTIATE_TEST_SUITE_P(
    Changes, ApplySettingsTest,
    ::testing::Values(
        ApplyCase{"NothingChanged", nlohmann::json::object(), nlohmann::json::object(), false, 0},
        ApplyCase{"SpeedLimitOnTakesEffectLive", nlohmann::json::object(),
                  {{"speed_limit_enabled", true}, {"speed_limit_kbps", 300}}, false, 300},
        ApplyCase{"SpeedLimitOffTakesEffectLive", {{"speed_limit_enabled", true}}, {{"speed_limit_enabled", false}},
                  false, 0},
        ApplyCase{"OnlyTheRateTakesEffectLive", {{"speed_limit_enabled", true}},
                  {{"speed_limit_enabled", true}, {"speed_limit_kbps", 64}}, false, 64},
        ApplyCase{"LanguageRestarts", {{"ui_language", "ar"}}, {{"ui_language", "en"}}, true, 0},
        ApplyCase{"ThemeDoesNot", {{"theme", "dark"}}, {{"theme", "light"}}, false, 0},
        ApplyCase{"BlockedSitesGoToTheTabsLive", nlohmann::json::object(), {{"blocked_sites", {"x.example"}}}, false,
                  0}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// The proxy carries workers' and downloads' traffic: it must not keep the old policy.
TEST_F(CustomerSessionTest, ASaveThatBlocksAHostMakesTheProxyRefuseItAtOnce) {
    // The site answers every request with a 2-byte body, ok.
    testing_support::LoopbackServer site(testing_support::Respond("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    ASSERT_TRUE(site.listening());
    proxy::ThrottlingProxy proxy;
    ASSERT_TRUE(proxy.Start());
    // Sends an absolute-form GET through the proxy and returns only the status line of the answer.
    auto ask = [&] {
        const int client = testing_support::ConnectLoopback(proxy.port());
        const std::string url = "http://127.0.0.1:" + std::to_string(site.port()) + "/worker-fetch";
        EXPECT_TRUE(testing_support::SendText(client, "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const std::string answer = testing_support::ReadUntilClosed(client, std::chrono::seconds(10)).bytes;
        ::close(client);
        return answer.substr(0, answer.find("\r\n"));
    };
    Make();
    ASSERT_TRUE(window_->Create({}, false, &proxy));
    ASSERT_EQ(ask(), "HTTP/1.1 200 OK");

    const nlohmann::json previous = settings_;
    settings_["blocked_sites"] = {"127.0.0.1"};
    window_->ApplySettings(previous);
    // Accepted staying at 1 shows the blocked request never reached the site.
    EXPECT_EQ(ask(), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(site.Accepted(), 1);
}

// A restart whose new process fails to start still closes the window and clears nothing.
TEST_F(CustomerSessionTest, ARestartThatCannotStartStillClosesWithoutClearing) {
    Start();
    startSucceeds_ = false;
    const nlohmann::json previous = settings_;
    settings_["ui_language"] = "ru";
    ASSERT_TRUE(window_->ApplySettings(previous));
    const size_t clears = Profile().clears.size();
    ASSERT_TRUE(desktop_.loop.FireTimer(kRestartTimer));
    // One start was attempted, the one that failed.
    EXPECT_EQ(started_.size(), 1u);
    EXPECT_TRUE(Destroyed());
    EXPECT_EQ(Profile().clears.size(), clears);
}

// Uses the real process services: a shell script writes its arguments to a file beside itself,
// proving that startProcess ran it with the given arguments.
TEST_F(CustomerSessionTest, TheProcessStartsTheRestartedProgramAndReportsOneThatCannotStart) {
    WindowServices process = WindowServices::ForProcess(desktop_, engine_);
    const std::string standIn = dir_ / "stand-in.sh";
    testing_support::WriteText(standIn, "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    ASSERT_TRUE(process.startProcess({standIn, "--restart"}));
    // Polls up to 100 times every 50 ms, about 5 seconds, because the process writes
    // asynchronously.
    for (int i = 0; i < 100 && testing_support::ReadText(standIn + ".args").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testing_support::ReadText(standIn + ".args"), "--restart\n");
    // A missing executable is reported as false.
    EXPECT_FALSE(process.startProcess({dir_ / "missing", "--restart"}));
}

// An end of session leaves the accounts fallback pending and a language change leaves the restart
// timer pending; destroying the window must remove every timer and start nothing.
TEST_F(CustomerSessionTest, TimersLeftRunningDieWithTheWindow) {
    Start();
    EndSession();
    const nlohmann::json previous = settings_;
    settings_["ui_language"] = "tr";
    ASSERT_TRUE(window_->ApplySettings(previous));
    window_.reset();
    for (os::TimerId id : {kCloseFallbackTimer, kAccountsFallbackTimer, kIdleCheckTimer, kRestartTimer})
        EXPECT_FALSE(desktop_.loop.HasTimer(id)) << id;
    EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace browser
