/*
 * Checks how a tab applies a JSON policy to everything that can move it: top-level and frame
 * navigations, address changes inside a document, pop-ups, app links and new settings. Each test
 * builds a tab through TabPolicyTest::Open, raises engine events on the fake view, then runs
 * posted work with RunTasks, or with Settle when loads follow. The usual result checked is the
 * list of navigations the tab asked the view for, plus cancel flags, header navigations and log
 * lines. Parameterised suites list their cases in tables named after the behaviour they pin down.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/encoding.h"
#include "tabs/tab.h"
#include "tests/tabs/tab_fixture.h"

namespace tabs {
namespace {

using engine::NavigationKind;
using engine::NavigationStartingArgs;
using engine::fake::FakeView;
using nlohmann::json;
using namespace std::string_literals;

// The app-link entries have spaces and a capital letter, and "steam" links still open, so listed
// schemes are expected to be trimmed and lower-cased.
const json kPolicy = {{"blocked_sites", {"blocked.example"}},
                      {"blocked_keywords", {"casino"}},
                      {"blocked_reels", {{"youtube_shorts", true}, {"tiktok_block", true}}},
                      {"allowed_app_links", {" Steam ", "epic"}}};

std::string BlockPage(const std::string& type, const std::string& url) {
    // The original address is form-encoded into the u parameter, so its query text cannot leak
    // into the block page's own query.
    return "https://vandrel.invalid/page.html?type=" + type + "&u=" + app::FormEncode(url);
}

NavigationStartingArgs Starting(const std::string& uri, NavigationKind kind = NavigationKind::NewDocument,
                                bool redirect = false, engine::Headers headers = {}) {
    NavigationStartingArgs args;
    args.uri = uri;
    args.kind = kind;
    args.isRedirect = redirect;
    args.requestHeaders = std::move(headers);
    return args;
}

// A tab with its view, its policy applied and the start page's load done.
class TabPolicyTest : public TabTest {
protected:
    // The settings are stored on the host before the tab is built, and the start page is fully
    // loaded and the view's records cleared, so each test sees only what it causes itself.
    void Open(const json& settings = kPolicy) {
        host_.settings = settings;
        tab_ = std::make_unique<Tab>(host_, 1);
        tab_->Create("https://start.example/");
        ASSERT_TRUE(environment_.CompleteView());
        engineQueue_->RunPending();
        View().navigations.clear();
        View().headerNavigations.clear();
    }
    // Runs the tab's posted work and the loads it starts.
    void Settle() {
        // Stops after ten rounds even if the work never drains, so a tab that keeps posting cannot
        // hang the test; for example, a redirect posted in round one and loaded in round two
        // finishes in two.
        for (int round = 0; round < 10 && (!host_.tasks.empty() || engineQueue_->Size() > 0); ++round) {
            host_.RunTasks();
            engineQueue_->RunPending();
        }
    }
    std::vector<std::string>& Navigations() { return View().navigations; }

    std::unique_ptr<Tab> tab_;
};

struct VerdictCase {
    const char* name;
    std::string url;
    bool cancelled;
    // An empty list means the tab must leave the navigation as it is, or cancel it quietly.
    std::vector<std::string> navigations;  // what the tab does afterwards
};
void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }


class TabVerdictTest : public TabPolicyTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(TabVerdictTest, TopLevelNavigationIsActedUponAsThePolicySays) {
    Open();
    const VerdictCase& c = GetParam();
    EXPECT_EQ(View().RaiseNavigationStarting(Starting(c.url)).cancel, c.cancelled);
    // Redirects must be posted, not started from inside the engine's navigation handler, so
    // nothing is navigated until RunTasks.
    EXPECT_TRUE(Navigations().empty()) << "never inside the engine's handler";
    host_.RunTasks();
    EXPECT_EQ(Navigations(), c.navigations);
}

const std::string kUnsafeSearch = "https://www.google.com/search?q=cats";
const std::string kSafeSearch = "https://www.google.com/search?q=cats&safe=active";

INSTANTIATE_TEST_SUITE_P(
    Cases, TabVerdictTest,
    ::testing::Values(
        VerdictCase{"AllowedSite", "https://open.example/a", false, {}},
        VerdictCase{"InternalPage", "https://vandrel.invalid/page.html?type=casino", false, {}},
        VerdictCase{"BlockedSite", "https://blocked.example/x?y=1", true,
                    {BlockPage("blocked", "https://blocked.example/x?y=1")}},
        VerdictCase{"BlockedSubdomainUpperCaseTrailingDotUserInfoPort",
                    "HTTPS://user:pw@WWW.Blocked.Example.:8443/", true,
                    {BlockPage("blocked", "HTTPS://user:pw@WWW.Blocked.Example.:8443/")}},
        VerdictCase{"BlockedKeyword", "https://news.example/casino/", true,
                    {BlockPage("blocked", "https://news.example/casino/")}},
        VerdictCase{"TikTokIsAShortVideoBlock", "https://www.tiktok.com/@a", true,
                    {BlockPage("reels", "https://www.tiktok.com/@a")}},
        VerdictCase{"ShortVideoRedirectsToYouTubeWithTheHeader", "https://www.youtube.com/shorts/abc", true,
                    {"https://www.youtube.com/"}},
        VerdictCase{"SearchIsRewritten", kUnsafeSearch, true, {kSafeSearch}},
        VerdictCase{"SafeSearchGoesThrough", kSafeSearch, false, {}},
        VerdictCase{"UnlistedSchemeIsCancelledQuietly", "ftp://files.example/", true, {}},
        VerdictCase{"DataAtTopLevelIsCancelled", "data:text/html,<b>x</b>", true, {}}),
    [](const auto& info) { return info.param.name; });

struct FrameCase {
    const char* name;
    std::string url;
    bool cancelled;
};
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }


class TabFrameTest : public TabPolicyTest, public ::testing::WithParamInterface<FrameCase> {};

// Frames are only ever cancelled, because redirecting a frame would load the block page inside the
// host page.
TEST_P(TabFrameTest, FrameIsCancelledAndLeftEmptyNeverRedirected) {
    Open();
    EXPECT_EQ(View().RaiseFrameNavigationStarting(Starting(GetParam().url)).cancel, GetParam().cancelled);
    Settle();
    EXPECT_TRUE(Navigations().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TabFrameTest,
                         ::testing::Values(FrameCase{"BlockedSite", "https://a.blocked.example/frame", true},
                                           FrameCase{"BlockedKeyword", "https://ads.example/?q=casino", true},
                                           FrameCase{"TikTok", "https://www.tiktok.com/embed/1", true},
                                           FrameCase{"ShortVideoIsAllowedInAFrame", "https://www.youtube.com/shorts/a", false},
                                           FrameCase{"SearchIsNotRewrittenInAFrame", kUnsafeSearch, false},
                                           FrameCase{"AboutBlank", "about:blank", false},
                                           FrameCase{"Srcdoc", "about:srcdoc", false}),
                         [](const auto& info) { return info.param.name; });

// The guard window is three seconds: at +2999 ms the same rewrite is cancelled without navigating,
// and at +3000 ms it is rewritten again.
TEST_F(TabPolicyTest, TheSameRewriteWithinThreeSecondsIsStoppedAndAfterwardsRewrittenAgain) {
    Open();
    EXPECT_TRUE(View().RaiseNavigationStarting(Starting(kUnsafeSearch)).cancel);
    host_.RunTasks();
    EXPECT_EQ(Navigations(), std::vector<std::string>{kSafeSearch});

    host_.now += 2999;
    EXPECT_TRUE(View().RaiseNavigationStarting(Starting(kUnsafeSearch)).cancel)
        << "a loop ends stopped, never on the search without safe mode";
    host_.RunTasks();
    EXPECT_EQ(Navigations().size(), 1u);

    host_.now += 1;
    EXPECT_TRUE(View().RaiseNavigationStarting(Starting(kUnsafeSearch)).cancel);
    host_.RunTasks();
    EXPECT_EQ(Navigations(), (std::vector<std::string>{kSafeSearch, kSafeSearch}));
}

// The guard applies only to the identical rewrite; a different search 10 ms later is rewritten at
// once, here with the other engine's strict parameter.
TEST_F(TabPolicyTest, AnotherSearchWithinThreeSecondsIsRewrittenAtOnce) {
    Open();
    View().RaiseNavigationStarting(Starting(kUnsafeSearch));
    host_.now += 10;
    View().RaiseNavigationStarting(Starting("https://www.bing.com/search?q=dogs"));
    host_.RunTasks();
    EXPECT_EQ(Navigations(), (std::vector<std::string>{kSafeSearch, "https://www.bing.com/search?q=dogs&adlt=strict"}));
}

// Safe search is turned off so that only the short-video redirect acts; both attempts redirect,
// showing the guard does not cover it.
TEST_F(TabPolicyTest, ShortVideoRedirectIsNeverLetThroughByTheLoopGuard) {
    Open(json{{"blocked_reels", {{"facebook_reels", true}}}, {"safe_search", false}});
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(View().RaiseNavigationStarting(Starting("https://www.facebook.com/reel/1")).cancel);
    host_.RunTasks();
    EXPECT_EQ(Navigations(), (std::vector<std::string>(2, "https://www.facebook.com/")));
}

TEST_F(TabPolicyTest, ARedirectLoopThroughTheRewriteEndsAfterOneRoundTrip) {
    Open();
    // The search site sends the safe search back to the unsafe one, forever.
    View().RaiseNavigationStarting(Starting(kUnsafeSearch));
    host_.RunTasks();
    // The safe search itself must pass, so the site's redirect arrives as a server redirect back
    // to the unsafe address.
    EXPECT_FALSE(View().RaiseNavigationStarting(Starting(kSafeSearch)).cancel);
    // That redirect is cancelled and not rewritten a second time, which ends the loop with one
    // navigation.
    EXPECT_TRUE(View().RaiseNavigationStarting(Starting(kUnsafeSearch, NavigationKind::NewDocument, true)).cancel);
    Settle();
    EXPECT_EQ(Navigations(), std::vector<std::string>{kSafeSearch});
}

TEST_F(TabPolicyTest, AClickToYouTubeIsCancelledOnceAndRepeatedWithTheHeader) {
    Open();
    const std::string video = "https://www.youtube.com/watch?v=1";
    View().LoadFromEngine(video);
    engineQueue_->RunPending();
    // The engine-started load is cancelled in the handler, and the header navigation waits for the
    // posted task.
    ASSERT_EQ(View().headerNavigations.size(), 0u);
    host_.RunTasks();
    ASSERT_EQ(View().headerNavigations.size(), 1u);
    EXPECT_EQ(View().headerNavigations[0].first, video);
    // The repeat carries the restrict header the tab adds for the video site.
    EXPECT_EQ(View().headerNavigations[0].second, (engine::Headers{{"YouTube-Restrict", "Strict"}}));
    engineQueue_->RunPending();
    EXPECT_EQ(View().source, video);
    EXPECT_FALSE(tab_->State().loading);
    EXPECT_EQ(Navigations(), std::vector<std::string>{video}) << "one cancelled, one restricted";

    const std::string next = "https://www.youtube.com/watch?v=2";
    View().LoadFromEngine(next);
    Settle();
    EXPECT_EQ(View().source, next);
    View().GoBack();
    Settle();
    EXPECT_EQ(View().source, video);
    // A back navigation is not repeated with the header, so the count stays at one per forward
    // load.
    EXPECT_EQ(View().headerNavigations.size(), 2u) << "going back is not repeated";
}

struct RestrictedCase {
    const char* name;
    NavigationStartingArgs args;
    bool cancelled;
};
void PrintTo(const RestrictedCase& c, std::ostream* out) { *out << c.name; }


class TabRestrictedTest : public TabPolicyTest, public ::testing::WithParamInterface<RestrictedCase> {};

// Only a plain new-document load to the video site without the header is cancelled and repeated; a
// completed navigation is raised for the others so they finish normally.
TEST_P(TabRestrictedTest, YouTubeNavigationsWithoutTheHeaderAreHeldForRepetition) {
    Open();
    EXPECT_EQ(View().RaiseNavigationStarting(GetParam().args).cancel, GetParam().cancelled);
    View().RaiseNavigationCompleted(!GetParam().cancelled);
    host_.RunTasks();
    EXPECT_EQ(View().headerNavigations.size(), GetParam().cancelled ? 1u : 0u);
}

const std::string kVideo = "https://m.youtube.com/watch?v=9";

INSTANTIATE_TEST_SUITE_P(
    Cases, TabRestrictedTest,
    ::testing::Values(
        RestrictedCase{"PlainNewDocument", Starting(kVideo), true},
        RestrictedCase{"HeaderAlreadyThere", Starting(kVideo, NavigationKind::NewDocument, false, {{"youtube-restrict", "Strict"}}),
                       false},
        RestrictedCase{"ServerRedirect", Starting(kVideo, NavigationKind::NewDocument, true), false},
        RestrictedCase{"BackOrForward", Starting(kVideo, NavigationKind::BackOrForward), false},
        RestrictedCase{"NotYouTube", Starting("https://video.example/watch"), false}),
    [](const auto& info) { return info.param.name; });

// Safe search off turns off the header too: nothing is cancelled and Navigate uses a plain
// navigation.
TEST_F(TabPolicyTest, YouTubeWithSafeSearchOffIsNotRestricted) {
    Open(json{{"safe_search", false}});
    EXPECT_FALSE(View().RaiseNavigationStarting(Starting(kVideo)).cancel);
    tab_->Navigate(kVideo);
    EXPECT_TRUE(View().headerNavigations.empty());
    EXPECT_EQ(Navigations(), std::vector<std::string>{kVideo});
}

TEST_F(TabPolicyTest, NavigateStartsYouTubeRestrictedAndFallsBackToAPlainNavigationOnce) {
    Open();
    tab_->Navigate(kVideo);
    ASSERT_EQ(View().headerNavigations.size(), 1u);
    engineQueue_->RunPending();
    EXPECT_EQ(View().source, kVideo);

    // Makes the header navigation report a missing interface, so Navigate must fall back to a
    // plain one.
    View().navigateWithHeadersResult = engine::kNoInterface;
    const std::string other = "https://www.youtube.com/watch?v=3";
    tab_->Navigate(other);
    EXPECT_EQ(Navigations().back(), other);
    engineQueue_->RunPending();
    // The plain fallback must not be cancelled by the header rule, or the page would never load.
    EXPECT_EQ(View().source, other) << "the plain retry goes through once";
    // The exemption covers that one navigation only; the next plain video load is cancelled again.
    EXPECT_TRUE(View().RaiseNavigationStarting(Starting("https://www.youtube.com/watch?v=4")).cancel)
        << "and only once";
}

TEST_F(TabPolicyTest, EmptyTextOpensTheStartPageAndARefusedNavigationIsLogged) {
    Open();
    // Empty text opens the internal home page.
    tab_->Navigate("");
    EXPECT_EQ(Navigations(), std::vector<std::string>{"https://vandrel.invalid/home.html"});
    View().navigateResult = engine::kFail;
    tab_->Navigate("https://open.example/\r\nforged line");
    // The line break is logged percent-encoded, so a URL cannot add a line of its own to the log.
    EXPECT_NE(Log().find("Navigate failed: https://open.example/%0D%0Aforged line\r\n"), std::string::npos) << Log();
}

struct SourceCase {
    const char* name;
    std::string url;
    bool newDocument;
    std::vector<std::string> navigations;
};
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }


class TabSourceTest : public TabPolicyTest, public ::testing::WithParamInterface<SourceCase> {};

// Address changes inside the document, such as pushState, get the block and short-video checks but
// not the search rewrite.
TEST_P(TabSourceTest, AddressChangesInsideTheDocumentGetTheBlockAndShortVideoChecks) {
    Open();
    View().RaiseSourceChanged(GetParam().url, GetParam().newDocument);
    EXPECT_EQ(tab_->CurrentUrl(), GetParam().url);
    host_.RunTasks();
    EXPECT_EQ(Navigations(), GetParam().navigations);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabSourceTest,
    ::testing::Values(
        SourceCase{"PushStateToAKeywordPath", "https://open.example/casino", false,
                   {BlockPage("blocked", "https://open.example/casino")}},
        SourceCase{"PushStateToShorts", "https://www.youtube.com/shorts/x", false, {"https://www.youtube.com/"}},
        SourceCase{"PushStateToAnUnsafeSearchIsLeftAlone", kUnsafeSearch, false, {}},
        SourceCase{"NewDocumentWasJudgedWhenItStarted", "https://open.example/casino", true, {}},
        SourceCase{"InternalPage", "https://vandrel.invalid/page.html?type=blocked&u=casino", false, {}}),
    [](const auto& info) { return info.param.name; });

struct PopupCase {
    const char* name;
    json settings;
    bool userInitiated;
    bool opened;
};
void PrintTo(const PopupCase& c, std::ostream* out) { *out << c.name; }


class TabPopupTest : public TabPolicyTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(TabPopupTest, ScriptPopupsAreSuppressedWhileBlockingIsOnUserPopupsAlwaysOpen) {
    Open(GetParam().settings);
    // handled true means the tab suppressed the window; false lets the host open it.
    FakeView::NewWindowOutcome outcome = View().RaiseNewWindowRequested("https://popup.example/", GetParam().userInitiated);
    host_.RunTasks();
    EXPECT_EQ(outcome.handled, !GetParam().opened);
    EXPECT_EQ(host_.newWindows.size(), GetParam().opened ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabPopupTest,
    ::testing::Values(PopupCase{"ScriptWithBlockingByDefault", json::object(), false, false},
                      PopupCase{"ScriptWithBlockingOn", {{"block_popups", true}}, false, false},
                      PopupCase{"ScriptWithBlockingOff", {{"block_popups", false}}, false, true},
                      PopupCase{"ScriptWithAWrongTypedSwitchCountsAsOn", {{"block_popups", "no"}}, false, false},
                      PopupCase{"UserWithBlockingOn", {{"block_popups", true}}, true, true},
                      PopupCase{"UserWithBlockingOff", {{"block_popups", false}}, true, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyTest, AThousandScriptPopupsOpenNothing) {
    Open();
    for (int i = 0; i < 1000; ++i) View().RaiseNewWindowRequested("https://popup.example/" + std::to_string(i), false);
    host_.RunTasks();
    EXPECT_TRUE(host_.newWindows.empty());
}

struct AppLinkCase {
    const char* name;
    std::string uri;
    std::string logLine;  // empty: nothing logged
    bool opened;
};
void PrintTo(const AppLinkCase& c, std::ostream* out) { *out << c.name; }


class TabAppLinkTest : public TabPolicyTest, public ::testing::WithParamInterface<AppLinkCase> {};

TEST_P(TabAppLinkTest, OnlyListedSchemesReachTheDesktopAndEveryLaunchIsCancelled) {
    Open();
    // Every launch is cancelled in the engine; listed schemes are opened through the host instead.
    EXPECT_TRUE(View().RaiseLaunchingExternalUriScheme(GetParam().uri, true).cancel);
    // An opened link reaches the host whole, not only its scheme.
    EXPECT_EQ(host_.appLinks, GetParam().opened ? std::vector<std::string>{GetParam().uri} : std::vector<std::string>{});
    if (GetParam().logLine.empty())
        EXPECT_EQ(Log().find("App link"), std::string::npos) << Log();
    else
        EXPECT_NE(Log().find("  " + GetParam().logLine + "\r\n"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabAppLinkTest,
    ::testing::Values(AppLinkCase{"AllowedScheme", "steam://run/570", "App link opened: steam", true},
                      AppLinkCase{"CapitalsAreLowerCased", "EPIC://store", "App link opened: epic", true},
                      AppLinkCase{"OtherScheme", "origin://launch", "App link refused: origin", false},
                      AppLinkCase{"Empty", "", "", false},
                      AppLinkCase{"NoColon", "steam", "", false},
                      AppLinkCase{"ColonFirst", ":steam", "", false},
                      AppLinkCase{"LongestAllowed", "steam:" + std::string(8186, 'a'), "App link opened: steam", true},
                      AppLinkCase{"OneCharacterTooLong", "steam:" + std::string(8187, 'a'), "", false},
                      AppLinkCase{"LineBreakInTheScheme", "ste\r\nam:x"s, "", false},
                      AppLinkCase{"NulInTheScheme", "ste\0am:x"s, "", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyTest, AnAppLinkTheDesktopCannotOpenIsLoggedWithItsCode) {
    Open();
    // A nonzero result from the host means the desktop could not open the link; it is logged after
    // the "opened" line.
    host_.appLinkResult = 2;
    View().RaiseLaunchingExternalUriScheme("steam://run/1", true);
    EXPECT_NE(Log().find("  App link opened: steam\r\n"), std::string::npos);
    EXPECT_NE(Log().find("  App link failed: 2\r\n"), std::string::npos);
}

struct AppLinkStep {
    uint64_t atMs;
    bool clicked;
    const char* logLine;
};
struct AppLinkRateCase {
    const char* name;
    std::vector<AppLinkStep> steps;
    size_t opened;
};
void PrintTo(const AppLinkRateCase& c, std::ostream* out) { *out << c.name; }

class TabAppLinkRateTest : public TabPolicyTest, public ::testing::WithParamInterface<AppLinkRateCase> {};

// A page that sets location to an app link over and over launches nothing without a
// click, and a tab one launch every three seconds at most.
TEST_P(TabAppLinkRateTest, OnlyAClickLaunchesAndAtMostOnceInThreeSeconds) {
    Open();
    for (const AppLinkStep& step : GetParam().steps) {
        // Times are offsets from a fixed base, so gaps between steps are exact.
        host_.now = 100000 + step.atMs;
        EXPECT_TRUE(View().RaiseLaunchingExternalUriScheme("steam://run/570", step.clicked).cancel);
        EXPECT_NE(Log().find(std::string("  ") + step.logLine + "\r\n"), std::string::npos) << step.atMs << Log();
    }
    EXPECT_EQ(host_.appLinks.size(), GetParam().opened);
}

const char* const kOpened = "App link opened: steam";
const char* const kNoClick = "App link refused without a click: steam";
const char* const kTooSoon = "App link refused, too soon after the last: steam";

INSTANTIATE_TEST_SUITE_P(
    Cases, TabAppLinkRateTest,
    ::testing::Values(AppLinkRateCase{"ScriptEveryHalfSecond",
                                      {{0, false, kNoClick}, {500, false, kNoClick}, {1000, false, kNoClick},
                                       {1500, false, kNoClick}},
                                      0},
                      AppLinkRateCase{"ClicksInARow",
                                      {{0, true, kOpened}, {400, true, kTooSoon}, {2999, true, kTooSoon},
                                       {3000, true, kOpened}},
                                      2},
                      AppLinkRateCase{"AScriptAfterAClickIsStillNoClick",
                                      {{0, true, kOpened}, {4000, false, kNoClick}, {4100, true, kOpened}},
                                      2}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyTest, NewSettingsTurnTheCurrentPageIntoTheBlockPageAtOnce) {
    Open(json::object());
    View().LoadFromEngine("https://later.example/page");
    Settle();
    ASSERT_EQ(tab_->CurrentUrl(), "https://later.example/page");
    const json blocked = {{"blocked_sites", {"later.example"}}};
    // New request rules are given to the view at once, and the current page is judged again under
    // the new policy.
    tab_->ApplyConfig(blocked, true);
    EXPECT_EQ(View().requestRules, blocked);
    Settle();
    EXPECT_EQ(Navigations(), std::vector<std::string>{BlockPage("blocked", "https://later.example/page")});
    EXPECT_EQ(tab_->State().currentUrl, BlockPage("blocked", "https://later.example/page"));
    // The state JSON reports the block page by its type.
    EXPECT_EQ(TabStateJson(tab_->State())["page"], "blocked");
}

TEST_F(TabPolicyTest, NewSettingsRedirectAShortVideoPageButLeaveAnUnsafeSearchUntilItsNextNavigation) {
    Open(json{{"safe_search", false}});
    View().LoadFromEngine(kUnsafeSearch);
    Settle();
    // Applying settings does not rewrite a search already shown; that waits for the next
    // navigation.
    tab_->ApplyConfig(json::object(), true);
    Settle();
    EXPECT_TRUE(Navigations().empty());

    View().LoadFromEngine("https://www.instagram.com/reels/1");
    Settle();
    tab_->ApplyConfig(json{{"blocked_reels", {{"instagram_reels", true}}}}, true);
    Settle();
    // A short-video page already shown is sent to the site's home page as soon as the new settings
    // arrive.
    EXPECT_EQ(Navigations(), std::vector<std::string>{"https://www.instagram.com/"});
}

TEST_F(TabPolicyTest, EverySettingsCopyRebuildsTheRulesAndScriptButTheInternalFilterStaysOne) {
    Open();
    for (int i = 0; i < 5; ++i) {
        tab_->ApplyConfig(json{{"blocked_sites", {"site" + std::to_string(i) + ".example"}}}, true);
        engineQueue_->RunPending();
    }
    // Each copy replaces the rules, so only the last list remains.
    EXPECT_EQ(View().requestRules, (json{{"blocked_sites", {"site4.example"}}}));
    EXPECT_EQ(View().filters,
              (std::vector<engine::RequestFilter>{{"https://vandrel.invalid/*", engine::ResourceContext::All}}));
    EXPECT_EQ(View().documentScripts.size(), 1u);
    // One document script is kept while the script runs again for each of the five copies.
    EXPECT_EQ(View().scripts.size(), 5u);
}

TEST_F(TabPolicyTest, InternalPagesAreServedUncachedAndOtherViewsPagesAreNotFound) {
    Open();
    FakeView::Response page = View().RequestResource("https://vandrel.invalid/page.html?type=blocked");
    EXPECT_EQ(page.status, 200);
    // Internal pages must carry no-store, so a block page is never served from the cache.
    EXPECT_NE(std::find(page.headers.begin(), page.headers.end(), std::pair<std::string, std::string>{"Cache-Control", "no-store"}),
              page.headers.end());
    for (const char* other : {"https://vandrel.invalid/chrome.html", "https://vandrel.invalid/admin.html",
                              "https://vandrel.invalid/nothing.html"})
        EXPECT_EQ(View().RequestResource(other).status, 404) << other;
}

struct BadUrlCase {
    const char* name;
    std::string url;
};
void PrintTo(const BadUrlCase& c, std::ostream* out) { *out << c.name; }


class TabBadUrlTest : public TabPolicyTest, public ::testing::WithParamInterface<BadUrlCase> {};

// Each hostile address goes through every entry point that judges URLs, and a blocked host must
// still be blocked afterwards.
TEST_P(TabBadUrlTest, HostileAddressesAreJudgedWithoutHarmAndABlockedHostStaysBlocked) {
    Open();
    const std::string& url = GetParam().url;
    View().RaiseNavigationStarting(Starting(url));
    View().RaiseFrameNavigationStarting(Starting(url));
    View().RaiseSourceChanged(url, false);
    View().RaiseLaunchingExternalUriScheme(url, true);
    tab_->Navigate(url);
    Settle();
    EXPECT_TRUE(View().RaiseNavigationStarting(Starting("https://blocked.example/")).cancel);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabBadUrlTest,
    ::testing::Values(BadUrlCase{"Nul", "https://blocked.example\0.open.example/"s},
                      BadUrlCase{"LineBreaks", "https://open.example/\r\nLocation: https://blocked.example/"},
                      BadUrlCase{"HundredThousandCharacters", "https://open.example/" + std::string(100000, 'a')},
                      BadUrlCase{"InvalidUtf8", "https://\xff\xfe.example/\xc3("},
                      BadUrlCase{"MixedScriptHost", "https://gооgle.com/search?q=x"},
                      BadUrlCase{"OnlyAColon", ":"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyTest, AHundredThousandCharacterBlockedUrlReachesTheBlockPageWhole) {
    Open();
    const std::string url = "https://blocked.example/" + std::string(100000, 'z');
    // The block page must carry the full 100000-character address, not a shortened one.
    EXPECT_TRUE(View().RaiseNavigationStarting(Starting(url)).cancel);
    host_.RunTasks();
    EXPECT_EQ(Navigations(), std::vector<std::string>{BlockPage("blocked", url)});
}

struct WrongTypeCase {
    const char* name;
    json settings;
};
void PrintTo(const WrongTypeCase& c, std::ostream* out) { *out << c.name; }


class TabWrongTypesTest : public TabPolicyTest, public ::testing::WithParamInterface<WrongTypeCase> {};

// The same bad settings are used when the tab is built and again through ApplyConfig, covering
// both ways they arrive.
TEST_P(TabWrongTypesTest, ASettingsCopyWithWrongTypesKeepsTheSafeDefaults) {
    Open(GetParam().settings);
    tab_->ApplyConfig(GetParam().settings, true);
    Settle();
    View().navigations.clear();
    EXPECT_TRUE(View().RaiseNavigationStarting(Starting(kUnsafeSearch)).cancel) << "safe search stays on";
    EXPECT_TRUE(View().RaiseNewWindowRequested("https://popup.example/", false).handled) << "pop-ups stay blocked";
    // Malformed app-link lists allow no scheme, so a listed-looking link is still cancelled and
    // never opened.
    EXPECT_TRUE(View().RaiseLaunchingExternalUriScheme("steam://x", true).cancel);
    EXPECT_TRUE(host_.appLinks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabWrongTypesTest,
    ::testing::Values(WrongTypeCase{"SwitchesAsTexts", {{"safe_search", "off"}, {"block_popups", 0}}},
                      WrongTypeCase{"ListsAsObjects", {{"blocked_sites", {{"a", 1}}}, {"allowed_app_links", "steam"}}},
                      WrongTypeCase{"ListsOfNumbers", {{"blocked_sites", {1, 2}}, {"allowed_app_links", {1, nullptr}}}},
                      WrongTypeCase{"ReelsAsAList", {{"blocked_reels", {1, 2}}}},
                      WrongTypeCase{"NotAnObject", json::array({1, 2})},
                      WrongTypeCase{"Null", nullptr}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyTest, WorkPostedBeforeCloseNavigatesNothing) {
    Open();
    View().RaiseNavigationStarting(Starting("https://blocked.example/"));
    View().RaiseNavigationStarting(Starting(kUnsafeSearch));
    // The record is taken before Close, so its count can be read after the tab is gone.
    const auto fate = environment_.fates.back();
    const size_t before = fate->navigations;
    tab_->Close();
    // Both redirects were posted before Close; running them afterwards must not reach the view.
    host_.RunTasks();
    EXPECT_EQ(fate->navigations, before);
}

}  // namespace
}  // namespace tabs
