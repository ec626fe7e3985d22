/*
 * Tests of how the admin panel treats settings files placed in the managed folder. Managed values
 * override the store and are reported per key with the file that sets them. Saves and password
 * changes do not touch managed keys. A damaged file is listed as a problem while the other files
 * still apply. A change is pushed to an open panel only once it is signed in. PutManaged writes a
 * file and reloads the store, as a browser start would.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "app/crypto.h"
#include "app/folders.h"
#include "settings/defaults.h"
#include "tests/admin/admin_fixture.h"

namespace admin {
namespace {

using nlohmann::json;

// The panel on a machine whose café pushes managed settings files.
class AdminManagedTest : public AdminFixture {
protected:
    // Writes a managed file and starts the store again, as a browser start reads them.
    void PutManaged(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(dir_ / "managed");
        testing_support::WriteText(dir_ / ("managed/" + name), text);
        // Reloading is what makes the store read the new file. An open panel is not told, so tests
        // call SettingsChanged themselves.
        Settings::ResetForTesting(settings::StoreSources::ForThisMachine());
        Settings::Load();
    }
    static std::string PasswordFile(const std::string& password) {
        // A fresh random salt each time, with the store's own iteration count, so that
        // VerifyAdminPassword accepts the plain password.
        const std::string salt = app::RandomHex(16);
        return json{{"admin_password_hash", app::DeriveKeyHex(password, salt, settings::kPasswordIterations)},
                    {"admin_password_salt", salt}}
            .dump();
    }
};

TEST_F(AdminManagedTest, TheStatusNamesEachManagedKeysFileAndASaveLeavesThemAlone) {
    PutManaged("10-policy.json", R"({"max_volume": 40, "blocked_sites": ["casino.example"]})");
    Open();
    json hello = Ask({{"cmd", "hello"}});
    ASSERT_EQ(hello["ok"], true);
    EXPECT_EQ(hello["config"]["max_volume"], 40);
    EXPECT_EQ(hello["status"]["managed"]["keys"],
              (json{{"blocked_sites", "10-policy.json"}, {"max_volume", "10-policy.json"}}));
    EXPECT_EQ(hello["status"]["managed"]["problems"], json::array());

    // The save asks for a different value of both managed keys, plus one free key.
    json reply = Ask({{"cmd", "save"}, {"config", {{"max_volume", 90}, {"blocked_sites", json::array()}, {"safe_search", false}}}});
    EXPECT_EQ(reply["ok"], true);
    // The reply names the managed keys it left alone and shows their managed values; safe_search,
    // which no file sets, is taken.
    EXPECT_EQ(reply["managed"], (json{"blocked_sites", "max_volume"}));
    EXPECT_EQ(reply["config"]["max_volume"], 40);
    EXPECT_EQ(reply["config"]["blocked_sites"], json{"casino.example"});
    EXPECT_EQ(reply["config"]["safe_search"], false);
    json onDisk = json::parse(testing_support::ReadText(app::SettingsPath()));
    // The file on disk keeps 100, neither the requested 90 nor the managed 40, so a managed value
    // is never copied into the local settings file.
    EXPECT_EQ(onDisk["max_volume"], 100);
    EXPECT_EQ(onDisk["safe_search"], false);
}

TEST_F(AdminManagedTest, ThePasswordFromAManagedHashOpensThePanelAndCannotBeChangedThere) {
    PutManaged("50-password.json", PasswordFile("cafe-wide"));
    Open();
    // With a managed password set, hello alone no longer signs in.
    EXPECT_EQ(Ask({{"cmd", "hello"}}), (json{{"ok", false}, {"reqId", 0}}));
    // The password that the other tests treat as the default is refused here.
    EXPECT_EQ(Ask({{"cmd", "login"}, {"password", "guard7305"}})["ok"], false);
    json welcome = Ask({{"cmd", "login"}, {"password", "cafe-wide"}});
    ASSERT_EQ(welcome["ok"], true);
    EXPECT_EQ(welcome["status"]["noPassword"], false);
    // The hash stays hidden from the page's config, even though the status names the file it comes
    // from.
    EXPECT_FALSE(welcome["config"].contains("admin_password_hash"));
    EXPECT_EQ(welcome["status"]["managed"]["keys"]["admin_password_hash"], "50-password.json");

    // A managed password is refused with "managed", and the store still verifies the managed
    // password only.
    EXPECT_EQ(Ask({{"cmd", "changePassword"}, {"password", "local-one"}})["error"], "managed");
    EXPECT_TRUE(Settings::VerifyAdminPassword("cafe-wide"));
    EXPECT_FALSE(Settings::VerifyAdminPassword("local-one"));
}

TEST_F(AdminManagedTest, ADamagedManagedFileIsShownInTheStatusAndResetsNothing) {
    PutManaged("10-policy.json", R"({"max_volume": 40})");
    // Written after PutManaged's reload, so the second reload reads both files.
    testing_support::WriteText(dir_ / "managed/20-broken.json", R"({"kiosk_mode": tru)");
    Settings::ResetForTesting(settings::StoreSources::ForThisMachine());
    Settings::Load();
    Open();
    SignIn();
    json status = Ask({{"cmd", "status"}})["status"]["managed"];
    // "files" lists only the files that were read; the damaged one appears only under "problems".
    EXPECT_EQ(status["files"], json{"10-policy.json"});
    ASSERT_EQ(status["problems"].size(), 1u);
    EXPECT_EQ(status["problems"][0]["file"], "20-broken.json");
    // An empty key means the problem is with the whole file, not with one key in it.
    EXPECT_EQ(status["problems"][0]["key"], "");
    // The valid file still applies.
    EXPECT_EQ(Settings::Snapshot()["max_volume"], 40);
    EXPECT_NE(testing_support::ReadText(app::DataDir() + "/browser.log").find("Managed settings: 20-broken.json: ignored"),
              std::string::npos);
}

TEST_F(AdminManagedTest, AChangeOfTheManagedFilesReachesAnOpenPanel) {
    AdminWindow& panel = Open();
    SignIn();
    PutManaged("10-policy.json", R"({"kiosk_mode": true})");
    // The host's copy is refreshed by hand here, as the main window would do after the reload.
    host_.windowSettings = Settings::Snapshot();
    seen_ = Page().posted.size();
    panel.SettingsChanged();
    // Answer returns the single push that SettingsChanged posted.
    json pushed = Answer();
    EXPECT_EQ(pushed["type"], "settings");
    EXPECT_EQ(pushed["config"]["kiosk_mode"], true);
    EXPECT_EQ(pushed["status"]["managed"]["keys"]["kiosk_mode"], "10-policy.json");
    // The view's request rules are updated along with the config sent to the page.
    EXPECT_EQ(Page().requestRules["kiosk_mode"], true);
}

TEST_F(AdminManagedTest, ASignedOutPanelIsToldNothing) {
    PutManaged("50-password.json", PasswordFile("cafe-wide"));
    AdminWindow& panel = Open();
    (void)Ask({{"cmd", "hello"}});
    seen_ = Page().posted.size();
    panel.SettingsChanged();
    EXPECT_EQ(Page().posted.size(), seen_);
}

}  // namespace
}  // namespace admin
