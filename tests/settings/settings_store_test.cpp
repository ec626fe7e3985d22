#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <regex>
#include <thread>

#include "app/files.h"
#include "settings/defaults.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace settings {
namespace {

using nlohmann::json;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { app::CreateDirectories(dir_ / "exe/config"); }

    StoreSources Sources() {
        StoreSources s;
        s.dataDir = dir_ / "data";
        s.settingsFile = dir_ / "data/settings.json";
        s.seedFiles = {dir_ / "exe/settings.default.json", dir_ / "exe/config/settings.json"};
        s.downloadsDir = [this] { return dir_ / "home/Downloads"; };
        s.builtInPanelUrl = [] { return std::string("https://panel.example/api"); };
        return s;
    }
    json Loaded() {
        SettingsStore store(Sources());
        store.Load();
        return store.Snapshot();
    }
    json OnDisk() { return json::parse(ReadText(dir_ / "data/settings.json")); }

    TempDir dir_;
};

TEST_F(SettingsStoreTest, EmptyObjectBecomesTheDefaultsWithIdentityFolderAndPassword) {
    app::CreateDirectories(dir_ / "data");
    WriteText(dir_ / "data/settings.json", "{}");
    json doc = Loaded();
    json expected = Defaults();
    expected["machine_id"] = doc["machine_id"];
    expected["download_path"] = dir_ / "home/Downloads";
    expected["admin_password_salt"] = doc["admin_password_salt"];
    expected["admin_password_hash"] = doc["admin_password_hash"];
    EXPECT_EQ(doc, expected);
    EXPECT_TRUE(std::regex_match(doc["machine_id"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_EQ(OnDisk(), doc);
}

TEST_F(SettingsStoreTest, SavedFileHasTwoSpaceIndentSortedKeysRawUtf8AndNoTrailingNewline) {
    Loaded();
    std::string text = ReadText(dir_ / "data/settings.json");
    EXPECT_EQ(text.substr(0, 4), "{\n  ");
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("\"يوتيوب\""), std::string::npos);
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    EXPECT_LT(text.find("\"allowed_app_links\""), text.find("\"block_popups\""));
}

TEST_F(SettingsStoreTest, NestedObjectsAreCompletedAndArraysKeptAsStored) {
    app::CreateDirectories(dir_ / "data");
    WriteText(dir_ / "data/settings.json",
              R"({"theme":{"id":"tessel_light","bg":"#FFFFFF"},"quick_sites":[{"name":"x"}],"kiosk_mode":"yes","extra":1})");
    json doc = Loaded();
    EXPECT_EQ(doc["theme"]["bg"], "#FFFFFF");
    EXPECT_EQ(doc["theme"]["accent"], "#E11D2E");
    EXPECT_EQ(doc["quick_sites"], json::parse(R"([{"name":"x"}])"));
    EXPECT_EQ(doc["kiosk_mode"], "yes");
    EXPECT_EQ(doc["extra"], 1);
}

TEST_F(SettingsStoreTest, SeedFilesAreUsedInOrderOnlyWithoutASettingsFile) {
    WriteText(dir_ / "exe/settings.default.json", "not json");
    WriteText(dir_ / "exe/config/settings.json", R"({"home_url":"https://start.example/","kiosk_mode":true})");
    json doc = Loaded();
    EXPECT_EQ(doc["kiosk_mode"], true);
    EXPECT_EQ(doc["home_url"], "");
    EXPECT_EQ(OnDisk()["kiosk_mode"], true);

    WriteText(dir_ / "exe/settings.default.json", R"({"block_popups":false})");
    doc = Loaded();  // the settings file exists now: the seeds are not read
    EXPECT_EQ(doc["block_popups"], true);
    EXPECT_EQ(doc["kiosk_mode"], true);
}

TEST_F(SettingsStoreTest, DamagedSettingsFilesCountAsAbsentAndAreReplaced) {
    app::CreateDirectories(dir_ / "data");
    for (const char* damaged : {"", "[1,2]", "{\"a\":1} trailing", "{\"a\":1 // c\n}", "\xEF\xBB\xBF{\"max_volume\":5"}) {
        WriteText(dir_ / "data/settings.json", damaged);
        json doc = Loaded();
        EXPECT_EQ(doc["max_volume"], 100) << damaged;
        EXPECT_TRUE(OnDisk().is_object()) << damaged;
    }
    WriteText(dir_ / "data/settings.json", "\xEF\xBB\xBF{\"max_volume\":5}");
    EXPECT_EQ(Loaded()["max_volume"], 5);
}

TEST_F(SettingsStoreTest, LoadCleansOldKeysAndTheBuiltInPanelUrl) {
    app::CreateDirectories(dir_ / "data");
    WriteText(dir_ / "data/settings.json",
              R"({"panel_api_key":"k","panel_api_url":"https://panel.example/api","machine_id":"keep-me"})");
    json doc = Loaded();
    EXPECT_FALSE(doc.contains("panel_api_key"));
    EXPECT_EQ(doc["panel_api_url"], "");
    EXPECT_EQ(doc["machine_id"], "keep-me");
    SettingsStore store(Sources());
    store.Load();
    EXPECT_EQ(store.PanelUrl(), "https://panel.example/api");
    store.Update([](json& d) { d["panel_api_url"] = " \thttps://own.example/api\r\n"; });
    EXPECT_EQ(store.PanelUrl(), "https://own.example/api");
}

struct MigrationCase {
    const char* name;
    const char* file;
    const char* themeId;
};

class ThemeMigrationTest : public SettingsStoreTest, public ::testing::WithParamInterface<MigrationCase> {};

TEST_P(ThemeMigrationTest, OldDesignsGetTheDefaultThemeUnlessTheirsIsKnown) {
    app::CreateDirectories(dir_ / "data");
    WriteText(dir_ / "data/settings.json", GetParam().file);
    json doc = Loaded();
    EXPECT_EQ(doc["theme"]["id"], GetParam().themeId);
    EXPECT_EQ(doc["design_version"], 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeMigrationTest,
    ::testing::Values(MigrationCase{"OldUnknownThemeIsReset", R"({"design_version":3,"theme":{"id":"neon"}})", "tessel_red"},
                      MigrationCase{"OldLightThemeIsKept", R"({"design_version":3,"theme":{"id":"tessel_light"}})", "tessel_light"},
                      MigrationCase{"MissingVersionIsFilledInFirst", R"({"theme":{"id":"neon"}})", "neon"},
                      MigrationCase{"CurrentDesignKeepsAnyTheme", R"({"design_version":4,"theme":{"id":"neon"}})", "neon"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsStoreTest, PlainTextPasswordIsConvertedAndDefaultPasswordSetOtherwise) {
    app::CreateDirectories(dir_ / "data");
    WriteText(dir_ / "data/settings.json", R"({"admin_password":"letmein"})");
    SettingsStore store(Sources());
    store.Load();
    EXPECT_TRUE(store.VerifyAdminPassword("letmein"));
    EXPECT_FALSE(store.IsDefaultAdminPassword());
    EXPECT_FALSE(OnDisk().contains("admin_password"));

    WriteText(dir_ / "data/settings.json", "{}");
    SettingsStore fresh(Sources());
    fresh.Load();
    EXPECT_TRUE(fresh.IsDefaultAdminPassword());
    EXPECT_TRUE(fresh.VerifyAdminPassword("guard7305"));
}

TEST_F(SettingsStoreTest, DamagedHashIsKeptAndOpensNothing) {
    app::CreateDirectories(dir_ / "data");
    WriteText(dir_ / "data/settings.json", R"({"admin_password_hash":"","admin_password_salt":"00"})");
    SettingsStore store(Sources());
    store.Load();
    EXPECT_FALSE(store.VerifyAdminPassword("guard7305"));
    EXPECT_FALSE(store.VerifyAdminPassword(""));
}

TEST_F(SettingsStoreTest, NewPasswordsGetFreshSaltsAndUppercaseHashesDoNotVerify) {
    SettingsStore store(Sources());
    store.Load();
    const std::string firstSalt = store.Snapshot()["admin_password_salt"];
    store.SetAdminPassword("Pässwörd");
    json one = store.Snapshot();
    store.SetAdminPassword("Pässwörd");
    json two = store.Snapshot();
    EXPECT_NE(one["admin_password_salt"], firstSalt);
    EXPECT_NE(one["admin_password_salt"], two["admin_password_salt"]);
    EXPECT_NE(one["admin_password_hash"], two["admin_password_hash"]);
    EXPECT_TRUE(std::regex_match(two["admin_password_hash"].get<std::string>(), std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(store.VerifyAdminPassword("Pässwörd"));
    EXPECT_FALSE(store.VerifyAdminPassword("pässwörd"));
    EXPECT_FALSE(store.IsDefaultAdminPassword());

    store.Update([](json& d) {
        std::string hash = d["admin_password_hash"];
        for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        d["admin_password_hash"] = hash;
    });
    EXPECT_FALSE(store.VerifyAdminPassword("Pässwörd"));
}

TEST_F(SettingsStoreTest, AdminViewNeverShowsPasswordKeys) {
    app::CreateDirectories(dir_ / "data");
    WriteText(dir_ / "data/settings.json", R"({"admin_password":42})");
    SettingsStore store(Sources());
    store.Load();
    json view = store.AdminView();
    for (const char* key : {"admin_password", "admin_password_hash", "admin_password_salt"})
        EXPECT_FALSE(view.contains(key)) << key;
    EXPECT_TRUE(view.contains("machine_id"));
}

TEST_F(SettingsStoreTest, FailedSaveReportsFalseAndKeepsTheChangeInMemory) {
    SettingsStore store(Sources());
    store.Load();
    app::CreateDirectories(dir_ / "data/settings.json.tmp/blocker");  // the temporary file cannot be made
    EXPECT_FALSE(store.Update([](json& d) { d["kiosk_mode"] = true; }));
    EXPECT_EQ(store.Snapshot()["kiosk_mode"], true);
    EXPECT_EQ(OnDisk()["kiosk_mode"], false);
}

struct AdminCase {
    const char* name;
    const char* config;
    const char* key;
    const char* stored;  // JSON of the stored value
};

class ApplyAdminConfigTest : public ::testing::TestWithParam<AdminCase> {};

TEST_P(ApplyAdminConfigTest, StoresOnlyWhatThePanelMay) {
    json doc = Defaults();
    doc["machine_id"] = "m";
    ApplyAdminConfig(doc, json::parse(GetParam().config));
    EXPECT_EQ(doc[GetParam().key], json::parse(GetParam().stored));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyAdminConfigTest,
    ::testing::Values(
        AdminCase{"VolumeAboveRange", R"({"max_volume":150})", "max_volume", "100"},
        AdminCase{"VolumeBelowRange", R"({"max_volume":-5})", "max_volume", "0"},
        AdminCase{"VolumeFractionTruncated", R"({"max_volume":55.7})", "max_volume", "55"},
        AdminCase{"HugeVolumeHeldAtTheTop", R"({"max_volume":5000000000})", "max_volume", "100"},
        AdminCase{"SpeedBelowRange", R"({"speed_limit_kbps":10})", "speed_limit_kbps", "32"},
        AdminCase{"SpeedAboveRange", R"({"speed_limit_kbps":2000000})", "speed_limit_kbps", "1048576"},
        AdminCase{"IdleAboveRange", R"({"idle_reset_minutes":1000})", "idle_reset_minutes", "720"},
        AdminCase{"IdleNegative", R"({"idle_reset_minutes":-3})", "idle_reset_minutes", "0"},
        AdminCase{"StringForBooleanIgnored", R"({"kiosk_mode":"true"})", "kiosk_mode", "false"},
        AdminCase{"BooleanAccepted", R"({"kiosk_mode":true})", "kiosk_mode", "true"},
        AdminCase{"PanelUrlIsNotAnAdminKey", R"({"panel_api_url":"https://x"})", "panel_api_url", "\"\""},
        AdminCase{"MachineIdIsNotAnAdminKey", R"({"machine_id":"evil"})", "machine_id", "\"m\""},
        AdminCase{"ThemeReplacedWhole", R"({"theme":{"id":"x"}})", "theme", R"({"id":"x"})"},
        AdminCase{"SitesNormalisedAndDeduplicated",
                  R"({"blocked_sites":["https://www.Example.com/path","EXAMPLE.COM","",7,"other.org"]})",
                  "blocked_sites", R"(["example.com","other.org"])"},
        AdminCase{"AllowedSitesOwnDuplicateSet", R"({"allowed_sites":["a.example","A.example"]})", "allowed_sites",
                  R"(["a.example"])"},
        AdminCase{"KeywordsTrimmedLoweredDuplicatesKept", R"({"blocked_keywords":["  Casino ","","casino"]})",
                  "blocked_keywords", R"(["casino","casino"])"},
        AdminCase{"AppLinksStoredAsSent", R"({"allowed_app_links":["Steam","steam"," x "]})", "allowed_app_links",
                  R"(["Steam","steam"," x "])"}),
    [](const auto& info) { return info.param.name; });

TEST(ApplyAdminConfigTest, NonObjectConfigChangesNothing) {
    json doc = Defaults();
    json before = doc;
    ApplyAdminConfig(doc, json::array({1}));
    EXPECT_EQ(doc, before);
}

TEST_F(SettingsStoreTest, KilledWhileSavingTheFileIsAlwaysAWholeDocument) {
    SettingsStore store(Sources());
    store.Load();
    std::mt19937 random(7);
    for (int round = 0; round < 10; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) store.Update([i](json& d) { d["robot_message"] = std::string(1000 + i % 5000, 'x'); });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + random() % 30000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        json doc = json::parse(ReadText(dir_ / "data/settings.json"), nullptr, false);
        ASSERT_TRUE(doc.is_object()) << "round " << round;
        EXPECT_TRUE(doc.contains("machine_id"));
    }
}

TEST_F(SettingsStoreTest, SnapshotsWhileAnotherThreadUpdatesSeeWholeDocuments) {
    SettingsStore store(Sources());
    store.Load();
    store.Update([](json& d) { d["max_volume"] = d["idle_reset_minutes"] = -1; });
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<int> torn{0};
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                json copy = store.Snapshot();
                if (copy["max_volume"] != copy["idle_reset_minutes"]) ++torn;
            }
        });
    }
    for (int i = 0; i < 200; ++i)
        store.Update([i](json& d) {
            d["max_volume"] = i;
            d["idle_reset_minutes"] = i;
        });
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn, 0);
}

TEST(SettingsFacadeTest, ProcessStoreFollowsTheTestSources) {
    TempDir dir;
    StoreSources s;
    s.dataDir = dir / "d";
    s.settingsFile = dir / "d/settings.json";
    Settings::ResetForTesting(s);
    Settings::Load();
    EXPECT_EQ(Settings::MachineId().size(), 36u);
    EXPECT_TRUE(Settings::Update([](json& d) { d["default_browser_dismissed"] = true; }));
    EXPECT_EQ(Settings::Snapshot()["default_browser_dismissed"], true);
    EXPECT_TRUE(app::IsFile(dir / "d/settings.json"));
}

}  // namespace
}  // namespace settings
