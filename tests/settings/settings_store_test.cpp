#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
        s.log = [this](const std::string& line) { logged_.push_back(line); };
        return s;
    }
    json Loaded() {
        SettingsStore store(Sources());
        store.Load();
        return store.Snapshot();
    }
    json OnDisk() { return json::parse(ReadText(dir_ / "data/settings.json")); }
    std::string Data(const std::string& name) { return dir_ / ("data/" + name); }
    // An installation whose backup, one save behind its file, holds the password too.
    void InstallWithPassword(const std::string& password) {
        SettingsStore store(Sources());
        store.Load();
        store.SetAdminPassword(password);
        ASSERT_TRUE(store.Update([](json& d) { d["max_volume"] = 42; }));
    }
    std::vector<std::string> DamagedCopies() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "data")) {
            std::string name = entry.path().filename().string();
            if (name.rfind("settings.json.damaged-", 0) == 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    TempDir dir_;
    std::vector<std::string> logged_;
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

TEST_F(SettingsStoreTest, EverySaveKeepsThePreviousGoodDocumentOwnerOnly) {
    SettingsStore store(Sources());
    store.Load();
    ASSERT_TRUE(store.Update([](json& d) { d["max_volume"] = 10; }));
    ASSERT_TRUE(store.Update([](json& d) { d["max_volume"] = 20; }));
    EXPECT_EQ(OnDisk()["max_volume"], 20);
    EXPECT_EQ(json::parse(ReadText(Data("settings.json.bak")))["max_volume"], 10);
    EXPECT_EQ(ModeOf(Data("settings.json")), 0600u);
    EXPECT_EQ(ModeOf(Data("settings.json.bak")), 0600u);
}

TEST_F(SettingsStoreTest, AFolderSharedWithAGroupLetsTheGroupReadTheSettingsAndTakeTheLock) {
    app::CreateDirectories(dir_ / "data");
    ASSERT_EQ(::chmod((dir_ / "data").c_str(), 02770), 0);
    const mode_t old = ::umask(022);
    SettingsStore store(Sources());
    store.Load();
    ASSERT_TRUE(store.Update([](json& d) { d["max_volume"] = 10; }));
    ASSERT_TRUE(store.Update([](json& d) { d["max_volume"] = 20; }));
    ::umask(old);
    EXPECT_EQ(ModeOf(Data("settings.json")), 0640u);
    EXPECT_EQ(ModeOf(Data("settings.json.bak")), 0640u);
    EXPECT_EQ(ModeOf(Data("settings.json.lock")), 0640u);
}

struct DamageCase {
    const char* name;
    std::string text;
};

class DamagedSettingsTest : public SettingsStoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedSettingsTest, IsMovedAsideAndTheBackupKeepsThePassword) {
    InstallWithPassword("counter-7");
    WriteText(Data("settings.json"), GetParam().text);
    SettingsStore store(Sources());
    store.Load();
    EXPECT_TRUE(store.VerifyAdminPassword("counter-7"));
    EXPECT_FALSE(store.IsDefaultAdminPassword());
    std::vector<std::string> copies = DamagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(settings\.json\.damaged-\d{8}-\d{6})")));
    EXPECT_EQ(ReadText(Data(copies[0])), GetParam().text);
    EXPECT_EQ(OnDisk()["admin_password_hash"], store.Snapshot()["admin_password_hash"]);
    ASSERT_FALSE(logged_.empty());
    EXPECT_NE(logged_[0].find(copies[0]), std::string::npos) << logged_[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSettingsTest,
                         ::testing::Values(DamageCase{"Empty", ""}, DamageCase{"Cut", "{\"max_volume\": 4"},
                                           DamageCase{"NotAnObject", "[1,2]"},
                                           DamageCase{"TrailingText", "{\"a\":1} trailing"},
                                           DamageCase{"Binary", std::string("\0\xff{", 3)}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SettingsStoreTest, DamagedFilesInTheSameSecondAreAllKept) {
    app::CreateDirectories(dir_ / "data");
    for (const char* damaged : {"one", "two", "three"}) {
        WriteText(Data("settings.json"), damaged);
        Loaded();
    }
    std::vector<std::string> kept;
    for (const std::string& name : DamagedCopies()) kept.push_back(ReadText(Data(name)));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"one", "three", "two"}));
}

TEST_F(SettingsStoreTest, MissingFileWithABackupLoadsTheBackup) {
    InstallWithPassword("counter-7");
    ASSERT_EQ(::unlink(Data("settings.json").c_str()), 0);
    SettingsStore store(Sources());
    store.Load();
    EXPECT_TRUE(store.VerifyAdminPassword("counter-7"));
}

struct UnreadableCase {
    const char* name;
    std::function<void(const TempDir&, const std::string& path)> make;
};

class UnreadableSettingsTest : public SettingsStoreTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableSettingsTest, IsNeverSavedOverAndTheBackupKeepsThePassword) {
    InstallWithPassword("counter-7");
    const std::string backup = ReadText(Data("settings.json.bak"));
    ASSERT_EQ(::unlink(Data("settings.json").c_str()), 0);
    GetParam().make(dir_, Data("settings.json"));
    SettingsStore store(Sources());
    store.Load();
    EXPECT_TRUE(store.VerifyAdminPassword("counter-7"));
    EXPECT_FALSE(store.IsDefaultAdminPassword());
    EXPECT_FALSE(store.Update([](json& d) { d["kiosk_mode"] = true; }));
    store.SetAdminPassword("another-1");
    EXPECT_EQ(ReadText(Data("settings.json.bak")), backup);
    EXPECT_TRUE(DamagedCopies().empty());
    EXPECT_FALSE(app::IsFile(Data("settings.json.tmp")));
    EXPECT_EQ(ReadText(dir_ / "elsewhere.json"), "{\"max_volume\": 1}");
    struct stat st {};
    ASSERT_EQ(::lstat(Data("settings.json").c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
}

TEST_P(UnreadableSettingsTest, WithoutABackupNoPasswordOpensThePanel) {
    app::CreateDirectories(dir_ / "data");
    GetParam().make(dir_, Data("settings.json"));
    SettingsStore store(Sources());
    store.Load();
    EXPECT_FALSE(store.IsDefaultAdminPassword());
    EXPECT_FALSE(store.VerifyAdminPassword(kDefaultAdminPassword));
    EXPECT_EQ(store.Snapshot()["max_volume"], 100);
    EXPECT_FALSE(app::IsFile(Data("settings.json.bak")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSettingsTest,
    ::testing::Values(UnreadableCase{"Folder",
                                     [](const TempDir& d, const std::string& path) {
                                         WriteText(d / "elsewhere.json", "{\"max_volume\": 1}");
                                         app::CreateDirectories(path + "/inside");
                                     }},
                      UnreadableCase{"LinkToAFileElsewhere",
                                     [](const TempDir& d, const std::string& path) {
                                         WriteText(d / "elsewhere.json", "{\"max_volume\": 1}");
                                         ASSERT_EQ(::symlink((d / "elsewhere.json").c_str(), path.c_str()), 0);
                                     }}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsStoreTest, ChangesMadeByAnotherStoreSurviveThisStoresSave) {
    SettingsStore browser(Sources());
    browser.Load();
    ASSERT_TRUE(browser.Update([](json& d) { d["max_volume"] = 50; }));

    SettingsStore tool(Sources());
    tool.Load(false);
    tool.SetAdminPassword("from-the-tool");
    ASSERT_TRUE(tool.Update([](json& d) {
        d["max_volume"] = 10;
        d["robot_message"] = "tool";
    }));

    ASSERT_TRUE(browser.Update([](json& d) {
        d["max_volume"] = 60;
        d["kiosk_mode"] = true;
    }));
    SettingsStore reread(Sources());
    reread.Load(false);
    EXPECT_TRUE(reread.VerifyAdminPassword("from-the-tool"));
    EXPECT_EQ(reread.Snapshot()["robot_message"], "tool");
    EXPECT_EQ(reread.Snapshot()["max_volume"], 60);
    EXPECT_EQ(reread.Snapshot()["kiosk_mode"], true);
    EXPECT_TRUE(browser.VerifyAdminPassword("from-the-tool"));
}

TEST_F(SettingsStoreTest, KeyRemovedByThisStoreStaysRemoved) {
    app::CreateDirectories(dir_ / "data");
    SettingsStore browser(Sources());
    browser.Load();
    ASSERT_TRUE(browser.Update([](json& d) { d["extra"] = 1; }));
    ASSERT_TRUE(browser.Update([](json& d) { d.erase("extra"); }));
    EXPECT_FALSE(OnDisk().contains("extra"));
}

TEST_F(SettingsStoreTest, TwoProcessesSavingAtOnceLoseNoChange) {
    SettingsStore first(Sources());
    first.Load();
    constexpr int kRounds = 40;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SettingsStore other(Sources());
        other.Load(false);
        for (int i = 1; i <= kRounds; ++i) (void)other.Update([i](json& d) { d["robot_message"] = std::to_string(i); });
        ::_exit(0);
    }
    for (int i = 1; i <= kRounds; ++i) ASSERT_TRUE(first.Update([i](json& d) { d["max_volume"] = i; }));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(OnDisk()["robot_message"], std::to_string(kRounds));
    EXPECT_EQ(OnDisk()["max_volume"], kRounds);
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
        AdminCase{"AllowedSitesOnlySwitchAccepted", R"({"allowed_sites_only":true})", "allowed_sites_only", "true"},
        AdminCase{"AllowedSitesOnlyOfWrongTypeIgnored", R"({"allowed_sites_only":1})", "allowed_sites_only",
                  "false"},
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
