#include "settings/managed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/crypto.h"
#include "app/files.h"
#include "settings/defaults.h"
#include "settings/settings_store.h"
#include "tests/support/temp_dir.h"

namespace settings {
namespace {

using nlohmann::json;
using testing_support::TempDir;
using testing_support::WriteText;

const std::string kHash(64, 'a');
const std::string kSalt(32, 'b');

struct MergeCase {
    std::string name;
    std::vector<ManagedFile> files;
    json expected;                                               // keys that must be in force, with their values
    std::map<std::string, std::string> sources;                  // key -> file, for some of them
    std::vector<std::pair<std::string, std::string>> problems;   // file, key ("" for the whole file)
    std::vector<std::string> absent;                             // keys that must not be in force
};

ManagedFile File(const std::string& name, const std::string& text) { return {name, text, {}}; }

class ManagedMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ManagedMergeTest, MergesAsTheCaseSays) {
    const MergeCase& c = GetParam();
    ManagedSettings managed = MergeManaged(c.files);
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
        ASSERT_TRUE(managed.values.contains(it.key())) << it.key();
        EXPECT_EQ(managed.values[it.key()], it.value()) << it.key();
    }
    for (const auto& [key, file] : c.sources) EXPECT_EQ(managed.sources[key], file) << key;
    for (const std::string& key : c.absent) EXPECT_FALSE(managed.Manages(key)) << key;
    std::vector<std::pair<std::string, std::string>> problems;
    for (const ManagedProblem& p : managed.problems) problems.emplace_back(p.file, p.key);
    EXPECT_EQ(problems, c.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManagedMergeTest,
    ::testing::Values(
        MergeCase{"ALaterFileWinsAKey",
                  {File("10-a.json", R"({"max_volume": 30, "safe_search": false})"),
                   File("20-b.json", R"({"max_volume": 60})")},
                  {{"max_volume", 60}, {"safe_search", false}},
                  {{"max_volume", "20-b.json"}, {"safe_search", "10-a.json"}},
                  {},
                  {}},
        MergeCase{"AListReplacesTheEarlierListWhole",
                  {File("10-a.json", R"({"blocked_sites": ["a.test", "b.test"]})"),
                   File("20-b.json", R"({"blocked_sites": ["c.test"]})")},
                  {{"blocked_sites", {"c.test"}}},
                  {{"blocked_sites", "20-b.json"}},
                  {},
                  {}},
        MergeCase{"ListsAreStoredAsThePanelStoresThem",
                  {File("10-a.json",
                        R"({"blocked_sites": ["HTTPS://www.Example.test/path", "example.test", 5, ""],
                            "blocked_keywords": ["  Casino ", ""]})")},
                  {{"blocked_sites", {"example.test"}}, {"blocked_keywords", {"casino"}}},
                  {},
                  {},
                  {}},
        MergeCase{"NumbersAreHeldToTheirRanges",
                  {File("10-a.json", R"({"max_volume": 150, "speed_limit_kbps": 10, "idle_reset_minutes": 12.9})")},
                  {{"max_volume", 100}, {"speed_limit_kbps", 32}, {"idle_reset_minutes", 12}},
                  {},
                  {},
                  {}},
        MergeCase{"AKeyOfTheWrongTypeIsLeftOutAndTheRestHolds",
                  {File("10-a.json", R"({"max_volume": "loud", "kiosk_mode": "true", "safe_search": true})")},
                  {{"safe_search", true}},
                  {},
                  {{"10-a.json", "kiosk_mode"}, {"10-a.json", "max_volume"}},
                  {"max_volume", "kiosk_mode"}},
        MergeCase{"AWrongTypeInALaterFileLeavesTheEarlierValue",
                  {File("10-a.json", R"({"max_volume": 30})"), File("20-b.json", R"({"max_volume": [1]})")},
                  {{"max_volume", 30}},
                  {{"max_volume", "10-a.json"}},
                  {{"20-b.json", "max_volume"}},
                  {}},
        MergeCase{"ADamagedFileIsIgnoredWhole",
                  {File("10-a.json", R"({"max_volume": 30})"),
                   File("20-b.json", R"({"max_volume": 60, "safe_search": false)")},
                  {{"max_volume", 30}},
                  {},
                  {{"20-b.json", ""}},
                  {"safe_search"}},
        MergeCase{"AFileThatIsNotAnObjectIsIgnored",
                  {File("10-a.json", "[1, 2]"), File("20-b.json", ""), File("30-c.json", "{} trailing")},
                  {},
                  {},
                  {{"10-a.json", ""}, {"20-b.json", ""}, {"30-c.json", ""}},
                  {}},
        MergeCase{"AFileRefusedForItsOwnerIsReportedAndNotRead",
                  {ManagedFile{"10-a.json", std::nullopt, "belongs to uid 1000, not to root"}},
                  {},
                  {},
                  {{"10-a.json", ""}},
                  {}},
        MergeCase{"KeysThatCannotBeManagedAreReported",
                  {File("10-a.json", R"({"machine_id": "x", "made_up": 1, "admin_password": "secret1",
                                        "panel_api_url": "https://panel.test/api"})")},
                  {{"panel_api_url", "https://panel.test/api"}},
                  {},
                  {{"10-a.json", "admin_password"}, {"10-a.json", "machine_id"}, {"10-a.json", "made_up"}},
                  {"machine_id", "made_up", "admin_password"}},
        MergeCase{"AnObjectIsCompletedFromTheDefaults",
                  {File("10-a.json", R"({"blocked_reels": {"tiktok_block": true}})")},
                  {{"blocked_reels",
                    {{"tiktok_block", true}, {"youtube_shorts", false}, {"facebook_reels", false},
                     {"instagram_reels", false}}}},
                  {},
                  {},
                  {}},
        MergeCase{"ThePasswordHashAndSaltAreTakenTogether",
                  {File("10-a.json", R"({"admin_password_hash": ")" + kHash + R"(", "admin_password_salt": ")" + kSalt +
                                         R"("})")},
                  {{"admin_password_hash", kHash}, {"admin_password_salt", kSalt}},
                  {},
                  {},
                  {}},
        MergeCase{"AHashWithoutItsSaltIsRefused",
                  {File("10-a.json", R"({"admin_password_hash": ")" + kHash + R"("})")},
                  {},
                  {},
                  {{"10-a.json", "admin_password_hash"}},
                  {"admin_password_hash", "admin_password_salt"}},
        MergeCase{"AHashInCapitalsIsRefused",
                  {File("10-a.json", R"({"admin_password_hash": ")" + std::string(64, 'A') +
                                         R"(", "admin_password_salt": ")" + kSalt + R"("})")},
                  {},
                  {},
                  {{"10-a.json", "admin_password_hash"}},
                  {"admin_password_hash", "admin_password_salt"}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST(ManagedMergeWarnings, SiteEntriesThatCanNeverMatchAreNamed) {
    ManagedSettings managed = MergeManaged({File("10-a.json", R"({"blocked_sites": [".dot.test", "good.test"]})")});
    ASSERT_EQ(managed.warnings.size(), 1u);
    EXPECT_EQ(managed.warnings[0].entry, ".dot.test");
    EXPECT_EQ(managed.warnings[0].file, "10-a.json");
}

// A managed folder on disk, with files whose owner and mode the cases choose.
class ManagedFolderTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(Folder()); }
    std::string Folder() const { return dir_ / "managed"; }
    std::string Put(const std::string& name, const std::string& text, mode_t mode = 0644) {
        std::string path = Folder() + "/" + name;
        WriteText(path, text);
        ::chmod(path.c_str(), mode);
        return path;
    }
    ManagedFolder Trusting() const { return {Folder(), ::geteuid()}; }
    ManagedSettings Load(const ManagedFolder& folder) { return LoadManaged(folder); }

    TempDir dir_;
};

TEST_F(ManagedFolderTest, ReadsJsonFilesInNameOrderAndSkipsOthers) {
    Put("20-late.json", R"({"max_volume": 20})");
    Put("10-early.json", R"({"max_volume": 10, "safe_search": false})");
    Put("README", R"({"max_volume": 99})");
    Put(".30-hidden.json", R"({"max_volume": 30})");
    Put("40-draft.json.swp", R"({"max_volume": 40})");
    ManagedSettings managed = Load(Trusting());
    EXPECT_EQ(managed.values["max_volume"], 20);
    EXPECT_EQ(managed.files, (std::vector<std::string>{"10-early.json", "20-late.json"}));
    EXPECT_TRUE(managed.problems.empty());
    EXPECT_EQ(managed.SourcePath("safe_search"), Folder() + "/10-early.json");
}

TEST_F(ManagedFolderTest, UnsafeFilesAreRefusedWholeAndSafeOnesStillHold) {
    Put("10-safe.json", R"({"safe_search": true})");
    Put("20-group.json", R"({"max_volume": 1})", 0664);
    Put("30-world.json", R"({"kiosk_mode": true})", 0646);
    std::filesystem::create_symlink(Folder() + "/10-safe.json", Folder() + "/40-link.json");
    std::filesystem::create_directory(Folder() + "/50-folder.json");
    ManagedSettings managed = Load(Trusting());
    EXPECT_EQ(managed.values, (json{{"safe_search", true}}));
    ASSERT_EQ(managed.problems.size(), 4u);
    EXPECT_NE(managed.problems[0].reason.find("mode 0664"), std::string::npos) << managed.problems[0].reason;
    EXPECT_NE(managed.problems[1].reason.find("mode 0646"), std::string::npos);
    EXPECT_NE(managed.problems[2].reason.find("symbolic link"), std::string::npos);
    EXPECT_NE(managed.problems[3].reason.find("not a regular file"), std::string::npos);
}

TEST_F(ManagedFolderTest, FilesOfAnotherOwnerThanRootAreRefused) {
    Put("10-mine.json", R"({"max_volume": 10})");
    if (::geteuid() == 0) {
        // Root's own files are in force; a file handed to another account is not.
        std::string other = Put("20-other.json", R"({"max_volume": 20})");
        ASSERT_EQ(::chown(other.c_str(), 4321, 4321), 0);
        ManagedSettings managed = Load({Folder(), std::nullopt});
        EXPECT_EQ(managed.values["max_volume"], 10);
        ASSERT_EQ(managed.problems.size(), 1u);
        EXPECT_EQ(managed.problems[0].file, "20-other.json");
        EXPECT_NE(managed.problems[0].reason.find("uid 4321"), std::string::npos);
    } else {
        // Without the override, this account's files are not root's.
        ManagedSettings strict = Load({Folder(), std::nullopt});
        EXPECT_FALSE(strict.Manages("max_volume"));
        ASSERT_EQ(strict.problems.size(), 1u);  // the folder itself is this account's
        EXPECT_EQ(Load(Trusting()).values["max_volume"], 10);
    }
}

TEST_F(ManagedFolderTest, AFolderOthersMayWriteRefusesEveryFile) {
    Put("10-a.json", R"({"max_volume": 10})");
    ::chmod(Folder().c_str(), 0777);
    ManagedSettings managed = Load(Trusting());
    EXPECT_TRUE(managed.values.empty());
    ASSERT_EQ(managed.problems.size(), 1u);
    EXPECT_EQ(managed.problems[0].file, "");
    EXPECT_NE(DescribeProblem(managed.problems[0]).find("mode 0777"), std::string::npos);
}

TEST_F(ManagedFolderTest, AMissingFolderManagesNothingAndIsNoProblem) {
    ManagedSettings managed = Load({dir_ / "nowhere", ::geteuid()});
    EXPECT_TRUE(managed.values.empty());
    EXPECT_TRUE(managed.problems.empty());
}

TEST(ManagedFolderOverride, TheEnvironmentNamesAFolderWhoseOwnerIsAlsoTrusted) {
    const char* before = std::getenv(kManagedDirVariable);
    std::string kept = before ? before : "";
    ::setenv(kManagedDirVariable, "/tmp/some-managed", 1);
    ManagedFolder overridden = ManagedFolder::ForThisMachine();
    ::unsetenv(kManagedDirVariable);
    ManagedFolder real = ManagedFolder::ForThisMachine();
    if (before) ::setenv(kManagedDirVariable, kept.c_str(), 1);
    EXPECT_EQ(overridden.dir, "/tmp/some-managed");
    EXPECT_EQ(overridden.alsoTrusted, ::geteuid());
    EXPECT_EQ(real.dir, "/etc/vandrel-browser/managed");
    EXPECT_EQ(real.alsoTrusted, std::nullopt);
}

// The store with a managed folder beside its settings file.
class ManagedStoreTest : public ManagedFolderTest {
protected:
    StoreSources Sources() {
        StoreSources s;
        s.dataDir = dir_ / "data";
        s.settingsFile = dir_ / "data/settings.json";
        s.log = [this](const std::string& line) { logged_.push_back(line); };
        s.managed = Trusting();
        return s;
    }
    std::vector<std::string> logged_;
};

TEST_F(ManagedStoreTest, ManagedKeysHoldOverTheFileWhichKeepsItsOwnValues) {
    app::CreateDirectories(dir_ / "data");
    WriteText(dir_ / "data/settings.json", R"({"max_volume": 70, "kiosk_mode": false})");
    Put("10-a.json", R"({"max_volume": 30})");
    SettingsStore store(Sources());
    store.Load();
    EXPECT_EQ(store.Snapshot()["max_volume"], 30);
    ASSERT_TRUE(store.Update([](json& d) { d["kiosk_mode"] = true; }));
    json onDisk = json::parse(testing_support::ReadText(dir_ / "data/settings.json"));
    EXPECT_EQ(onDisk["max_volume"], 70);
    EXPECT_EQ(onDisk["kiosk_mode"], true);

    std::filesystem::remove(Folder() + "/10-a.json");
    EXPECT_TRUE(store.ReloadManaged());
    EXPECT_EQ(store.Snapshot()["max_volume"], 70);
    EXPECT_FALSE(store.ReloadManaged());
}

TEST_F(ManagedStoreTest, ADamagedFileIsLoggedOnceAndResetsNothing) {
    Put("10-a.json", R"({"max_volume": 30})");
    SettingsStore store(Sources());
    store.Load();
    Put("10-a.json", R"({"max_volume": )");
    Put("20-b.json", R"({"safe_search": false})");
    EXPECT_TRUE(store.ReloadManaged());
    Put("30-c.json", R"({"kiosk_mode": true})");
    EXPECT_TRUE(store.ReloadManaged());
    json now = store.Snapshot();
    EXPECT_EQ(now["max_volume"], 100);
    EXPECT_EQ(now["kiosk_mode"], true);
    int damagedLines = 0;
    for (const std::string& line : logged_) damagedLines += line.find("10-a.json: ignored: not valid JSON") != std::string::npos;
    EXPECT_EQ(damagedLines, 1);
    EXPECT_EQ(store.Managed().problems.size(), 1u);
}

TEST_F(ManagedStoreTest, AManagedHashIsThePasswordInForce) {
    const std::string salt = app::RandomHex(16);
    const std::string hash = app::DeriveKeyHex("cafe-wide", salt, kPasswordIterations);
    Put("10-password.json", json{{"admin_password_hash", hash}, {"admin_password_salt", salt}}.dump());
    SettingsStore store(Sources());
    store.Load();
    EXPECT_TRUE(store.VerifyAdminPassword("cafe-wide"));
    EXPECT_FALSE(store.IsDefaultAdminPassword());
    EXPECT_FALSE(store.AdminView().contains("admin_password_hash"));
    // The machine's own default password is kept underneath, not in force.
    json onDisk = json::parse(testing_support::ReadText(dir_ / "data/settings.json"));
    EXPECT_NE(onDisk["admin_password_hash"], hash);
}

}  // namespace
}  // namespace settings
