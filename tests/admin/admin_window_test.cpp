/*
 * Tests of AdminWindow. They cover the window's placement and title, the view's locked-down setup
 * and its pin to the admin page, and the dropping of foreign or malformed messages. They also
 * cover sign-in and lockout through the fixture's LoginGuard clock, and each command that needs
 * sign-in. Parameterised suites run the odd inputs for one behaviour, each named by its case's
 * name. Work that finishes later ends either by the test calling a callback held by TestHost or by
 * running the fake desktop loop, which is the only place worker replies reach the page.
 */
#include "admin/admin_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "app/files.h"
#include "app/folders.h"
#include "policy/internal_origin.h"
#include "tests/admin/admin_fixture.h"
#include "tests/support/http_server.h"
#include "update/update_signature.h"

namespace admin {
namespace {

using nlohmann::json;

// Builds internal page URLs the same way the panel does, so the expected navigations and pin cases
// match exactly.
std::string Url(const char* path) { return policy::InternalUrl(path); }

TEST(PanelPlacementTest, CentresOnTheOwnerAndKeepsASmallOwnersCorner) {
    // A normal owner: offsets of 120 and 10, as in the fixture's frame.
    EXPECT_EQ(os::CentredOn(os::Rect{100, 50, 1380, 850}, 1040, 780), (os::Rect{220, 60, 1260, 840}));
    // An 800x600 owner is smaller than the panel, so both offsets fall below 1 and count as 0; the
    // panel sits on the owner's top-left corner.
    EXPECT_EQ(os::CentredOn(os::Rect{10, 20, 810, 620}, 1040, 780), (os::Rect{10, 20, 1050, 800}));
    // An offset of exactly 1 is kept; only offsets below 1 count as 0.
    EXPECT_EQ(os::CentredOn(os::Rect{0, 0, 1042, 782}, 1040, 780), (os::Rect{1, 1, 1041, 781}));
}

struct TitleCase {
    const char* name;
    const char* language;
    const char* title;
};

class PanelTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(PanelTitleTest, NamesThePanelInTheUiLanguage) {
    EXPECT_EQ(PanelTitle(json{{"ui_language", GetParam().language}}), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PanelTitleTest,
    ::testing::Values(TitleCase{"english", "en", "Control panel — Vandrel Browser"},
                      TitleCase{"russian", "ru", "Панель управления — Vandrel Browser"},
                      TitleCase{"french", "fr", "Panneau de contrôle — Vandrel Browser"},
                      TitleCase{"kazakh", "kk", "Басқару тақтасы — Vandrel Browser"},
                      TitleCase{"unknown_is_arabic", "xx", "لوحة التحكم — Vandrel Browser"}),
    [](const auto& info) { return std::string(info.param.name); });

using AdminWindowTest = AdminFixture;

TEST_F(AdminWindowTest, OpensAnOwnedWindowCentredOnTheMainWindowWithItsSizes) {
    // The language is set in the store first, so that the title is the English one.
    ASSERT_TRUE(Settings::Update([](json& d) { d["ui_language"] = "en"; }));
    Open();
    os::fake::FakeWindow& window = PanelWindow();
    EXPECT_EQ(window.owner, &host_.owner);
    EXPECT_EQ(window.title, "Control panel — Vandrel Browser");
    EXPECT_EQ(window.frame, (os::Rect{220, 60, 1260, 840}));
    // Besides its position, the window gets a minimum size of 720x520 and the same background
    // bytes as the view below.
    EXPECT_EQ(window.options.minWidth, 720);
    EXPECT_EQ(window.options.minHeight, 520);
    EXPECT_FALSE(window.options.keepAbove);
    EXPECT_EQ(window.background, (std::vector<uint8_t>{10, 12, 16}));
}

TEST_F(AdminWindowTest, StaysAboveTheMainWindowInKioskMode) {
    // Only the host's window settings are changed, not the store, and that alone decides
    // keepAbove.
    host_.windowSettings = {{"kiosk_mode", true}};
    Open();
    EXPECT_TRUE(PanelWindow().options.keepAbove);
}

TEST_F(AdminWindowTest, ViewLoadsTheAdminPageWithLockedDownSettings) {
    Open();
    engine::fake::FakeView& page = Page();
    EXPECT_TRUE(page.options.webMessages);
    // The first and only navigation is to the admin page.
    EXPECT_EQ(page.navigations, (std::vector<std::string>{Url("admin.html")}));
    EXPECT_EQ(page.source, Url("admin.html"));
    EXPECT_FALSE(page.settings.devTools);
    EXPECT_FALSE(page.settings.statusBar);
    EXPECT_FALSE(page.settings.zoomControl);
    EXPECT_FALSE(page.settings.passwordAutosave);
    EXPECT_FALSE(page.settings.generalAutofill);
    EXPECT_EQ(page.background, (std::vector<uint8_t>{10, 12, 16}));
    // The view fills the window's client area and is focused once.
    EXPECT_EQ(page.bounds, PanelWindow().client);
    EXPECT_EQ(page.focused, 1);
    engine::fake::FakeView::Response served = page.RequestResource(Url("admin.html"));
    EXPECT_EQ(served.status, 200);
    // The view serves admin.html, but another internal page is answered 404.
    EXPECT_EQ(page.RequestResource(Url("chrome.html")).status, 404);
}

TEST_F(AdminWindowTest, OpensOnTheUpdateViewOnceWhenTheMainWindowAsks) {
    host_.opensUpdate = true;
    Open();
    // The ?update=1 query opens the update view, and TakeOpensUpdate has consumed the flag.
    EXPECT_EQ(Page().navigations, (std::vector<std::string>{Url("admin.html?update=1")}));
    EXPECT_FALSE(host_.opensUpdate);
}

TEST_F(AdminWindowTest, ResizingTheWindowResizesTheView) {
    Open();
    PanelWindow().Resize(900, 600, os::WindowState::Normal);
    // The view takes the new client size at the origin.
    EXPECT_EQ(Page().bounds, (os::Rect{0, 0, 900, 600}));
}

struct PinCase {
    const char* name;
    std::string url;
    bool allowed;
};

class NavigationPinTest : public AdminFixture, public ::testing::WithParamInterface<PinCase> {};

TEST_P(NavigationPinTest, OnlyTheAdminPageMayLoad) {
    Open();
    // RaiseNavigationStarting returns true when the navigation is cancelled, so a refused URL
    // expects true.
    EXPECT_EQ(Page().RaiseNavigationStarting(GetParam().url), !GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, NavigationPinTest,
    ::testing::Values(PinCase{"admin_page", Url("admin.html"), true},
                      PinCase{"admin_page_with_query", Url("admin.html?update=1"), true},
                      PinCase{"admin_page_with_fragment", Url("admin.html#tools"), true},
                      PinCase{"longer_name", Url("admin.html.evil"), false},
                      PinCase{"start_page", Url("home.html"), false},
                      PinCase{"site", "https://example.com/admin.html", false},
                      PinCase{"javascript", "javascript:alert(1)", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdminWindowTest, WindowOpenFromThePanelOpensNothing) {
    Open();
    // The request counts as handled and no second view is created.
    EXPECT_TRUE(Page().RaiseNewWindowRequested("https://example.com/", true).handled);
    EXPECT_EQ(host_.environment->views.size(), 1u);
}

TEST_F(AdminWindowTest, MessagesFromAnotherPageOrNotObjectsAreDropped) {
    Open();
    // A well-formed hello from another page's source gets no answer.
    Page().source = "https://example.com/admin.html";
    Send({{"cmd", "hello"}, {"reqId", 1}});
    Page().source = Url("admin.html");
    // Text that is not JSON, an array and a bare string are all dropped, even from the admin page
    // itself.
    Page().RaiseWebMessage("not json");
    Page().RaiseWebMessage("[\"hello\"]");
    Page().RaiseWebMessage("\"hello\"");
    EXPECT_TRUE(Page().posted.empty());
}

TEST_F(AdminWindowTest, HelloWithTheDefaultPasswordSignsInWithoutPasswordKeys) {
    AdminWindow& panel = Open();
    // With no password set, hello signs in at once and echoes the reqId.
    json reply = Ask({{"cmd", "hello"}, {"reqId", 3}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["reqId"], 3);
    EXPECT_TRUE(panel.Authenticated());
    // Both password keys are left out of config; the other values match the store's snapshot.
    EXPECT_FALSE(reply["config"].contains("admin_password_hash"));
    EXPECT_FALSE(reply["config"].contains("admin_password_salt"));
    EXPECT_EQ(reply["config"]["blocked_keywords"], Settings::Snapshot()["blocked_keywords"]);
    EXPECT_EQ(reply["status"]["noPassword"], true);
}

TEST_F(AdminWindowTest, HelloAfterAPasswordChangeIsRefused) {
    Settings::SetAdminPassword("s3cret");
    AdminWindow& panel = Open();
    // A missing reqId comes back as 0.
    EXPECT_EQ(Ask({{"cmd", "hello"}}), (json{{"ok", false}, {"reqId", 0}}));
    EXPECT_FALSE(panel.Authenticated());
}

TEST_F(AdminWindowTest, StatusDescribesThisInstallation) {
    host_.isDefault = true;
    host_.cloud.offline = true;
    Open();
    SignIn();
    json status = Ask({{"cmd", "status"}, {"reqId", 5}})["status"];
    EXPECT_EQ(status["version"], "4.0.4");
    EXPECT_EQ(status["machineId"], Settings::MachineId());
    EXPECT_EQ(status["settingsFile"], app::SettingsPath());
    EXPECT_EQ(status["isDefaultBrowser"], true);
    EXPECT_EQ(status["offline"], true);
    EXPECT_EQ(status["cloudConfigured"], !Settings::PanelUrl().empty());
    EXPECT_EQ(status["hasYtDlp"], false);
    EXPECT_EQ(status["hasFfmpeg"], false);
    // With no update offer the status's update field is null.
    EXPECT_TRUE(status["update"].is_null());
}

TEST_F(AdminWindowTest, UpdateJsonDescribesTheOfferAndWhetherItWasSkipped) {
    // The signature text is only checked for being present, which marks the offer as signed.
    host_.cloud.update = {{"latest_version", "9.0.0"},
                          {"download_url", "https://updates.example/setup.bin"},
                          {"notes", "Faster"},
                          {"signature", "c2ln"}};
    ASSERT_TRUE(Settings::Update([](json& d) { d["skip_update_version"] = "9.0.0"; }));
    AdminWindow& panel = Open();
    // skipped is true because skip_update_version equals the offered version. The download URL
    // does not appear in the result.
    EXPECT_EQ(panel.UpdateJson(), (json{{"version", "9.0.0"}, {"notes", "Faster"}, {"signed", true}, {"skipped", true}}));
}

TEST_F(AdminWindowTest, FiveWrongPasswordsLockEvenTheRightOne) {
    Settings::SetAdminPassword("s3cret");
    Open();
    // Each wrong attempt gets a plain refusal with no "locked" field.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Ask({{"cmd", "login"}, {"password", "wrong"}}), (json{{"ok", false}, {"reqId", 0}}));
    now_ += 500;
    // The sixth attempt, though correct, is refused while the lock lasts, and the reply gives the
    // seconds left.
    json locked = Ask({{"cmd", "login"}, {"password", "s3cret"}});
    EXPECT_EQ(locked["ok"], false);
    ASSERT_TRUE(locked["locked"].is_number_integer());
    EXPECT_GE(locked["locked"].get<int>(), 1);
    EXPECT_LE(locked["locked"].get<int>(), 31);
    now_ += 30000;
    // 30.5 seconds after the lock began, the right password signs in again.
    EXPECT_EQ(Ask({{"cmd", "login"}, {"password", "s3cret"}})["ok"], true);
}

TEST_F(AdminWindowTest, LockoutSurvivesClosingAndReopeningThePanel) {
    Settings::SetAdminPassword("s3cret");
    AdminWindow& first = Open();
    // The LoginGuard is owned by the fixture and passed to every panel, so the failures counted on
    // the first panel still hold for the second.
    for (int i = 0; i < 5; ++i) Ask({{"cmd", "login"}, {"password", "guess" + std::to_string(i)}});
    first.OnCloseRequested();
    first.Destroy();
    Open();
    json reply = Ask({{"cmd", "login"}, {"password", "s3cret"}});
    EXPECT_EQ(reply["ok"], false);
    // Asked with no time passed since the lock began, 31 seconds are reported.
    EXPECT_EQ(reply["locked"], 31);
}

// The sign-in card shows the lock as soon as the panel opens, without an attempt.
TEST_F(AdminWindowTest, APanelOpenedDuringALockIsToldTheTimeLeft) {
    Settings::SetAdminPassword("s3cret");
    AdminWindow& first = Open();
    // Before the lock, hello is refused with no "locked" field.
    EXPECT_EQ(Ask({{"cmd", "hello"}}), (json{{"ok", false}, {"reqId", 0}}));
    for (int i = 0; i < 5; ++i) Ask({{"cmd", "login"}, {"password", "guess" + std::to_string(i)}});
    first.OnCloseRequested();
    first.Destroy();
    now_ += 12000;
    Open();
    // 12 seconds into the lock, 19 seconds are reported as left.
    EXPECT_EQ(Ask({{"cmd", "hello"}}), (json{{"ok", false}, {"locked", 19}, {"reqId", 0}}));
    now_ += 18000;
    // 30 seconds after it began the lock is over, and the field is gone again.
    EXPECT_EQ(Ask({{"cmd", "hello"}}), (json{{"ok", false}, {"reqId", 0}}));
}

TEST_F(AdminWindowTest, ABurstOfLoginsChecksOnlyUntilTheLock) {
    Settings::SetAdminPassword("s3cret");
    Open();
    int locked = 0;
    for (int i = 0; i < 1000; ++i)
        if (Ask({{"cmd", "login"}, {"password", "wrong"}, {"reqId", i}}).contains("locked")) ++locked;
    EXPECT_EQ(locked, 995);
}

struct LoginInputCase {
    const char* name;
    json message;
    json reply;
};

class LoginInputTest : public AdminFixture, public ::testing::WithParamInterface<LoginInputCase> {};

TEST_P(LoginInputTest, OddPasswordsAreRefusedClearly) {
    Open();
    json reply = Ask(GetParam().message);
    EXPECT_EQ(reply, GetParam().reply);
    EXPECT_FALSE(panels_.back()->Authenticated());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LoginInputTest,
    ::testing::Values(
        LoginInputCase{"number", {{"cmd", "login"}, {"password", 7305}}, {{"ok", false}, {"error", "badRequest"}, {"reqId", 0}}},
        LoginInputCase{"null", {{"cmd", "login"}, {"password", nullptr}}, {{"ok", false}, {"error", "badRequest"}, {"reqId", 0}}},
        LoginInputCase{"missing", {{"cmd", "login"}}, {{"ok", false}, {"reqId", 0}}},
        LoginInputCase{"megabyte", {{"cmd", "login"}, {"password", std::string(1 << 20, 'g')}}, {{"ok", false}, {"reqId", 0}}},
        LoginInputCase{"default_with_nul", {{"cmd", "login"}, {"password", std::string("guard7305\0x", 11)}},
                       {{"ok", false}, {"reqId", 0}}},
        LoginInputCase{"string_req_id", {{"cmd", "login"}, {"password", "x"}, {"reqId", "17"}}, {{"ok", false}, {"reqId", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

class BeforeSignInTest : public AdminFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(BeforeSignInTest, CommandsThatChangeSomethingGetNoReplyAndDoNothing) {
    Settings::SetAdminPassword("s3cret");
    Open();
    const json before = Settings::Snapshot();
    // The message carries every field any command reads, so each command would have what it needs
    // to act.
    Send({{"cmd", GetParam()},
          {"reqId", 9},
          {"config", {{"kiosk_mode", true}}},
          {"password", "abcdef"},
          {"version", "9.9.9"}});
    // The loop is run as well, so work that a command deferred would also show up.
    desktop_.loop.RunPending();
    EXPECT_TRUE(Page().posted.empty());
    EXPECT_EQ(Settings::Snapshot(), before);
    EXPECT_EQ(host_.closeRequests + host_.syncs + host_.defaultAppsOpened, 0);
    EXPECT_TRUE(host_.clearing.empty());
    EXPECT_TRUE(host_.toolInstalls.empty());
    EXPECT_TRUE(desktop_.folderChoosers.empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, BeforeSignInTest,
                         ::testing::Values("save", "changePassword", "pickFolder", "status", "installTools",
                                           "setDefaultBrowser", "clearData", "syncPanel", "updateInstall",
                                           "updateSkip", "exitBrowser", "unknown", ""));

TEST_F(AdminWindowTest, SaveStoresTheChangeAndHandsTheOldSettingsToTheWindow) {
    host_.restartAnswer = true;
    Open();
    SignIn();
    const json previous = Settings::Snapshot();
    // The site is normalised and the volume is out of range.
    json reply = Ask({{"cmd", "save"}, {"reqId", 4}, {"config", {{"blocked_sites", {"https://www.Games.example/x"}}, {"max_volume", 150}}}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["restart"], true);
    EXPECT_EQ(reply["rejected"], json::array());
    // The URL is reduced to its lowercase host without "www", and max_volume 150 is clamped to
    // 100.
    EXPECT_EQ(reply["config"]["blocked_sites"], json::array({"games.example"}));
    EXPECT_EQ(reply["config"]["max_volume"], 100);
    ASSERT_EQ(host_.applied.size(), 1u);
    // ApplySettings receives the settings as they were before the save.
    EXPECT_EQ(host_.applied[0], previous);
    json onDisk = json::parse(testing_support::ReadText(app::SettingsPath()));
    EXPECT_EQ(onDisk["blocked_sites"], json::array({"games.example"}));
    EXPECT_EQ(Page().requestRules["blocked_sites"], json::array({"games.example"}));
}

TEST_F(AdminWindowTest, SaveWithEveryKeyOfTheWrongTypeChangesNothingAndNamesThem) {
    Open();
    SignIn();
    const json before = Settings::Snapshot();
    const json view = Settings::AdminView();
    json config = json::object();
    for (auto it = view.begin(); it != view.end(); ++it) {
        if (!settings::IsAdminKey(it.key())) continue;
        // Each admin key gets a value of the wrong type: a number where the store holds a string,
        // the string "wrong" everywhere else.
        config[it.key()] = it.value().is_string() ? json(12) : json("wrong");
    }
    json reply = Ask({{"cmd", "save"}, {"config", config}});
    // The save as a whole succeeds, but each key is named in "rejected" and the store is
    // unchanged.
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["rejected"].size(), config.size());
    // Pins the number of admin keys, so that a new key forces this test to be reviewed.
    EXPECT_EQ(config.size(), 30u);
    EXPECT_EQ(Settings::Snapshot(), before);
}

struct RefusedSaveCase {
    const char* name;
    json config;
    const char* error;
};

class RefusedSaveTest : public AdminFixture, public ::testing::WithParamInterface<RefusedSaveCase> {};

TEST_P(RefusedSaveTest, IsAnsweredWithTheReasonAndSavesNothing) {
    Open();
    SignIn();
    const json before = Settings::Snapshot();
    json reply = Ask({{"cmd", "save"}, {"config", GetParam().config}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], GetParam().error);
    EXPECT_EQ(reply["restart"], false);
    EXPECT_EQ(Settings::Snapshot(), before);
    EXPECT_TRUE(host_.applied.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Configs, RefusedSaveTest,
    ::testing::Values(RefusedSaveCase{"array", json::array({1, 2}), "badRequest"},
                      RefusedSaveCase{"string", "kiosk_mode=true", "badRequest"},
                      RefusedSaveCase{"ten_megabytes", {{"robot_message", std::string(10 << 20, 'x')}}, "tooLarge"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdminWindowTest, SaveThatCannotBeWrittenIsReportedAndTakenBack) {
    Open();
    SignIn();
    const json before = Settings::Snapshot();
    const std::string onDisk = testing_support::ReadText(app::SettingsPath());
    // A folder where the new file would go stops the write, for root as well.
    ASSERT_EQ(::mkdir((app::SettingsPath() + ".tmp").c_str(), 0700), 0);
    json reply = Ask({{"cmd", "save"}, {"config", {{"kiosk_mode", true}, {"blocked_sites", {"a.example"}}}}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "notSaved");
    // The reply's config shows the old values, and both the store and the file on disk are as they
    // were.
    EXPECT_EQ(reply["config"]["kiosk_mode"], false);
    EXPECT_EQ(Settings::Snapshot(), before);
    EXPECT_EQ(testing_support::ReadText(app::SettingsPath()), onDisk);
    EXPECT_TRUE(host_.applied.empty());
}

struct PasswordCase {
    const char* name;
    json password;
    json reply;
};

class ChangePasswordTest : public AdminFixture, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(ChangePasswordTest, RefusesPasswordsAgainstTheRules) {
    Open();
    SignIn();
    json reply = Ask({{"cmd", "changePassword"}, {"password", GetParam().password}});
    EXPECT_EQ(reply, GetParam().reply);
    // Whichever way it is refused, the password stays the default.
    EXPECT_TRUE(Settings::IsDefaultAdminPassword());
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, ChangePasswordTest,
    ::testing::Values(PasswordCase{"three_characters", "abc", {{"ok", false}, {"error", "rules"}, {"reqId", 0}}},
                      PasswordCase{"the_default", "guard7305", {{"ok", false}, {"error", "rules"}, {"reqId", 0}}},
                      PasswordCase{"a_megabyte", std::string(1 << 20, 'p'), {{"ok", false}, {"error", "rules"}, {"reqId", 0}}},
                      PasswordCase{"with_nul", std::string("ab\0cd", 5), {{"ok", false}, {"error", "rules"}, {"reqId", 0}}},
                      PasswordCase{"number", 12345, {{"ok", false}, {"error", "badRequest"}, {"reqId", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdminWindowTest, FourCharacterPasswordIsSetAndEndsTheNoPasswordState) {
    Open();
    SignIn();
    json reply = Ask({{"cmd", "changePassword"}, {"password", "abcd"}, {"reqId", 2}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["status"]["noPassword"], false);
    EXPECT_TRUE(Settings::VerifyAdminPassword("abcd"));
    json onDisk = json::parse(testing_support::ReadText(app::SettingsPath()));
    // The hash is written to the settings file, not kept only in memory.
    EXPECT_EQ(onDisk["admin_password_hash"], Settings::Snapshot()["admin_password_hash"]);
}

TEST_F(AdminWindowTest, PasswordThatCannotBeSavedKeepsTheOldOne) {
    Open();
    SignIn();
    // The same blocked temporary path as in the refused save; the old password is kept.
    ASSERT_EQ(::mkdir((app::SettingsPath() + ".tmp").c_str(), 0700), 0);
    EXPECT_EQ(Ask({{"cmd", "changePassword"}, {"password", "abcd"}})["error"], "notSaved");
    EXPECT_TRUE(Settings::IsDefaultAdminPassword());
}

TEST_F(AdminWindowTest, LateToolInstallReplyKeepsItsRequestId) {
    Open();
    SignIn();
    Send({{"cmd", "installTools"}, {"reqId", 17}, {"ffmpeg", true}});
    ASSERT_EQ(host_.toolInstalls.size(), 1u);
    EXPECT_TRUE(host_.toolInstalls[0].withFfmpeg);
    const size_t before = Page().posted.size();
    // Finishing the install on another thread posts nothing to the page directly.
    std::thread worker([&] { host_.toolInstalls[0].done(true); });
    worker.join();
    EXPECT_EQ(Page().posted.size(), before);
    // The reply arrives only once the UI loop runs, and it keeps the request's id along with a
    // fresh status.
    desktop_.loop.RunPending();
    json reply = Answer();
    EXPECT_EQ(reply["reqId"], 17);
    EXPECT_EQ(reply["ok"], true);
    EXPECT_TRUE(reply["status"].is_object());
}

TEST_F(AdminWindowTest, LateReplyAfterThePanelClosedIsDropped) {
    AdminWindow& panel = Open();
    SignIn();
    Send({{"cmd", "installTools"}, {"reqId", 17}});
    Send({{"cmd", "clearData"}, {"reqId", 18}});
    panel.OnCloseRequested();
    // Closing hides the window and tells the host once; Destroy then closes the engine's view.
    EXPECT_EQ(host_.closedCalls, 1);
    EXPECT_FALSE(PanelWindow().shown);
    panel.Destroy();
    EXPECT_TRUE(host_.environment->fates.back()->closed);
    // The held callbacks are still called after the panel has gone.
    host_.toolInstalls[0].done(false);
    host_.clearing[0](true);
    // Exactly one task is left in the loop by then.
    EXPECT_EQ(desktop_.loop.RunPending(), 1);
}

TEST_F(AdminWindowTest, ClearDataAnswersWithTheEnginesResult) {
    Open();
    SignIn();
    Send({{"cmd", "clearData"}, {"reqId", 6}});
    ASSERT_EQ(host_.clearing.size(), 1u);
    host_.clearing[0](false);
    // The engine's false becomes ok false under the same reqId.
    EXPECT_EQ(Answer(), (json{{"ok", false}, {"reqId", 6}}));
}

TEST_F(AdminWindowTest, FolderPickerAnswersWithTheChosenFolderOrNothing) {
    Open();
    SignIn();
    Send({{"cmd", "pickFolder"}, {"reqId", 8}});
    ASSERT_EQ(desktop_.folderChoosers.size(), 1u);
    // The chooser is owned by the panel's window.
    EXPECT_EQ(desktop_.folderChoosers[0].parent, &PanelWindow());
    ASSERT_TRUE(desktop_.AnswerFolderChooser("/srv/downloads"));
    EXPECT_EQ(Answer(), (json{{"path", "/srv/downloads"}, {"reqId", 8}}));
    Send({{"cmd", "pickFolder"}, {"reqId", 9}});
    // A cancelled chooser answers with an empty path under the new reqId.
    ASSERT_TRUE(desktop_.AnswerFolderChooser(""));
    EXPECT_EQ(Answer(), (json{{"path", ""}, {"reqId", 9}}));
}

TEST_F(AdminWindowTest, SimpleCommandsReachTheHost) {
    Open();
    SignIn();
    EXPECT_EQ(Ask({{"cmd", "setDefaultBrowser"}, {"reqId", 1}}), (json{{"ok", true}, {"reqId", 1}}));
    EXPECT_EQ(host_.defaultAppsOpened, 1);
    EXPECT_EQ(Ask({{"cmd", "syncPanel"}, {"reqId", 2}}), (json{{"ok", true}, {"reqId", 2}}));
    EXPECT_EQ(host_.syncs, 1);
    // exitBrowser sends no reply, and the host's close is requested only once the loop runs.
    EXPECT_TRUE(Ask({{"cmd", "exitBrowser"}}).is_null());
    EXPECT_EQ(host_.closeRequests, 0);
    desktop_.loop.RunPending();
    EXPECT_EQ(host_.closeRequests, 1);
}

TEST_F(AdminWindowTest, CloseCommandHidesThePanelThroughTheLoop) {
    Open();
    // Works without signing in. The panel is hidden through the loop, not at once, and no reply is
    // sent.
    Send({{"cmd", "close"}});
    EXPECT_TRUE(PanelWindow().shown);
    desktop_.loop.RunPending();
    EXPECT_FALSE(PanelWindow().shown);
    EXPECT_EQ(host_.closedCalls, 1);
    EXPECT_TRUE(Page().posted.empty());
}

TEST_F(AdminWindowTest, UpdateSkipStoresTheVersion) {
    Open();
    SignIn();
    json reply = Ask({{"cmd", "updateSkip"}, {"version", "9.0.0"}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(Settings::Snapshot()["skip_update_version"], "9.0.0");
    // A non-string version is a bad request, and the stored version stays as it was.
    EXPECT_EQ(Ask({{"cmd", "updateSkip"}, {"version", 9}})["error"], "badRequest");
    EXPECT_EQ(Settings::Snapshot()["skip_update_version"], "9.0.0");
}

TEST_F(AdminWindowTest, UpdateInstallWithoutAnOfferSaysNone) {
    Open();
    SignIn();
    // Without an offer from the cloud, the install fails with "none".
    EXPECT_EQ(Ask({{"cmd", "updateInstall"}, {"reqId", 3}}), (json{{"ok", false}, {"error", "none"}, {"reqId", 3}}));
}

TEST_F(AdminWindowTest, UpdateInstallFetchesChecksAndStartsASignedInstallerThenClosesTheBrowser) {
    std::optional<updater::KeyPair> key = updater::MakeKeyPair();
    ASSERT_TRUE(key);
    const std::string installer = "#!/bin/sh\nexit 0\n";
    std::optional<std::string> signature = updater::SignUpdate(installer, "9.1.0", key->privatePem);
    ASSERT_TRUE(signature);
    // A self-signed certificate for the local HTTPS server; the update environment trusts it
    // through caFile.
    const std::string cert = dir_ / "cert.pem";
    ASSERT_TRUE(testing_support::WriteSelfSignedCertificate(cert, dir_ / "cert-key.pem"));
    testing_support::LocalHttpServer server(cert, dir_ / "cert-key.pem");
    server.server().Get("/setup.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(installer, "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());
    host_.cloud.update = {{"latest_version", "9.1.0"},
                          {"download_url", server.Url("/setup.bin")},
                          {"notes", "Faster tabs"},
                          {"signature", *signature}};
    std::atomic<int> launches{0};
    host_.updateEnvironment.updatesDir = dir_ / "updates";
    host_.updateEnvironment.publicKey = key->publicKey;
    host_.updateEnvironment.trust.caFile = cert;
    // The comma operator counts the launch, then reports success.
    host_.updateEnvironment.launch = [&](int) { return ++launches, true; };
    Open();
    SignIn();
    EXPECT_EQ(Ask({{"cmd", "status"}})["status"]["update"],
              (json{{"version", "9.1.0"}, {"notes", "Faster tabs"}, {"signed", true}, {"skipped", false}}));

    Send({{"cmd", "updateInstall"}, {"reqId", 21}});
    json finished = AwaitReply(21);
    std::vector<std::string> stages;
    for (const json& message : Received())
        if (message.value("type", "") == "update") {
            // Consecutive progress messages of one stage fold into a single entry, so stages keeps
            // the order in which they came.
            if (stages.empty() || stages.back() != message["stage"]) stages.push_back(message["stage"]);
            EXPECT_TRUE(message["received"].is_number_unsigned());
            EXPECT_TRUE(message["total"].is_number_unsigned());
        }
    // The final reply has an empty error, after the installer was launched once and the browser
    // was asked to close.
    EXPECT_EQ(finished, (json{{"ok", true}, {"error", ""}, {"reqId", 21}}));
    EXPECT_EQ(stages, (std::vector<std::string>{"downloading", "verifying", "launching"}));
    EXPECT_EQ(launches.load(), 1);
    EXPECT_EQ(host_.closeRequests, 1);
}

TEST_F(AdminWindowTest, UpdateSignedByAnotherKeyIsRefusedAndTheBrowserStays) {
    std::optional<updater::KeyPair> signer = updater::MakeKeyPair();
    std::optional<updater::KeyPair> trusted = updater::MakeKeyPair();
    ASSERT_TRUE(signer && trusted);
    const std::string installer = "payload";
    const std::string cert = dir_ / "cert.pem";
    ASSERT_TRUE(testing_support::WriteSelfSignedCertificate(cert, dir_ / "cert-key.pem"));
    testing_support::LocalHttpServer https(cert, dir_ / "cert-key.pem");
    https.server().Get("/setup.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(installer, "application/octet-stream");
    });
    ASSERT_TRUE(https.Start());
    host_.cloud.update = {{"latest_version", "9.1.0"},
                          {"download_url", https.Url("/setup.bin")},
                          {"signature", *updater::SignUpdate(installer, "9.1.0", signer->privatePem)}};
    host_.updateEnvironment.updatesDir = dir_ / "updates";
    host_.updateEnvironment.publicKey = trusted->publicKey;
    host_.updateEnvironment.trust.caFile = cert;
    host_.updateEnvironment.launch = [](int) { return true; };
    Open();
    SignIn();
    Send({{"cmd", "updateInstall"}, {"reqId", 22}});
    json finished = AwaitReply(22);
    // The download ends with a signature error, and the browser is not asked to close.
    EXPECT_EQ(finished, (json{{"ok", false}, {"error", "signature"}, {"reqId", 22}}));
    EXPECT_EQ(host_.closeRequests, 0);
}

}  // namespace
}  // namespace admin
