#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

#include "settings/managed.h"
#include "settings/settings_store.h"
#include "tests/ctl/run_ctl.h"
#include "tests/support/temp_dir.h"

namespace ctl {
namespace {

using nlohmann::json;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

// vandrel-ctl on a data folder and a managed folder of the test's own.
class ManagedCtlTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* before = std::getenv(settings::kManagedDirVariable);
        if (before) kept_ = before;
        std::filesystem::create_directory(Managed());
        ::setenv(settings::kManagedDirVariable, Managed().c_str(), 1);
    }
    void TearDown() override {
        if (kept_)
            ::setenv(settings::kManagedDirVariable, kept_->c_str(), 1);
        else
            ::unsetenv(settings::kManagedDirVariable);
    }
    std::string Managed() const { return dir_ / "managed"; }
    void Put(const std::string& name, const std::string& text) { WriteText(Managed() + "/" + name, text); }
    Result Ctl(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--data-dir", dir_ / "data"});
        return RunCtl(args, input);
    }

    TempDir dir_;
    std::optional<std::string> kept_;
};

TEST_F(ManagedCtlTest, SettingsSetRefusesAManagedKeyNamingItsFileAndChangesNothing) {
    Put("10-policy.json", R"({"max_volume": 40})");
    Result r = Ctl({"settings", "set", "max_volume", "80"});
    EXPECT_EQ(r.code, kFailure);
    EXPECT_NE(r.err.find("max_volume is set by the managed settings file " + Managed() + "/10-policy.json"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data/settings.json"));
    EXPECT_EQ(Ctl({"settings", "get", "max_volume"}).out, "40\n");

    r = Ctl({"settings", "set", "safe_search", "false"});
    EXPECT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(Ctl({"settings", "get", "safe_search"}).out, "false\n");
}

TEST_F(ManagedCtlTest, PasswordHashMakesAPairThatOpensThePanelFromAManagedFile) {
    Result hashed = Ctl({"password", "hash"}, "cafe-wide\n");
    ASSERT_EQ(hashed.code, kSuccess) << hashed.err;
    json pair = json::parse(hashed.out);
    EXPECT_EQ(pair.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data/settings.json"));
    Put("50-password.json", pair.dump());

    EXPECT_EQ(Ctl({"password", "check"}, "cafe-wide\n").code, kSuccess);
    EXPECT_EQ(Ctl({"password", "check"}, "guard7305\n").code, kFailure);
    Result set = Ctl({"password", "set"}, "local-one\n");
    EXPECT_EQ(set.code, kFailure);
    EXPECT_NE(set.err.find("50-password.json"), std::string::npos) << set.err;
    EXPECT_EQ(Ctl({"password", "hash"}, "abc\n").code, kFailure);
}

TEST_F(ManagedCtlTest, CheckUrlHonoursManagedSettingsOverEitherSettingsFile) {
    WriteText(dir_ / "other.json", R"({"blocked_sites": []})");
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://shop.example/"}).out)["verdict"], "allow");
    Put("10-policy.json", R"({"blocked_sites": ["shop.example"]})");
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://www.shop.example/"}).out)["verdict"], "block");
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://shop.example/", "--settings", dir_ / "other.json"}).out)["verdict"],
              "block");
}

TEST_F(ManagedCtlTest, CheckReportsEveryFileKeyAndWarningAndFailsOnlyOnErrors) {
    std::filesystem::create_directory(dir_ / "staged");
    WriteText(dir_ / "staged/10-policy.json", R"({"blocked_sites": ["casino.example", ".dot.example"], "max_volume": 60})");
    WriteText(dir_ / "staged/20-kiosk.json", R"({"kiosk_mode": true, "max_volume": 50})");
    Result good = Ctl({"managed", "check", dir_ / "staged"});
    EXPECT_EQ(good.code, kSuccess) << good.out << good.err;
    EXPECT_NE(good.out.find("warning: 10-policy.json: blocked_sites entry \".dot.example\""), std::string::npos)
        << good.out;
    EXPECT_NE(good.out.find("10-policy.json: 1 key in force"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("20-kiosk.json: 2 keys in force"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("merged: 3 keys from 2 files; 0 errors, 1 warnings"), std::string::npos) << good.out;

    WriteText(dir_ / "staged/30-broken.json", R"({"safe_search": tru})");
    WriteText(dir_ / "staged/40-typo.json", R"({"speed_limit_kbps": "512"})");
    Result bad = Ctl({"managed", "check", dir_ / "staged"});
    EXPECT_EQ(bad.code, kFailure);
    EXPECT_NE(bad.out.find("error: 30-broken.json: ignored: not valid JSON"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("error: 40-typo.json: speed_limit_kbps: takes a number"), std::string::npos) << bad.out;
    EXPECT_EQ(Ctl({"managed", "check", dir_ / "nowhere"}).code, kFailure);
}

TEST_F(ManagedCtlTest, CheckWithoutAFolderChecksThisMachinesFolder) {
    Put("10-policy.json", R"({"max_volume": 60})");
    ::chmod((Managed() + "/10-policy.json").c_str(), 0666);
    Result r = Ctl({"managed", "check"});
    EXPECT_EQ(r.code, kFailure);
    EXPECT_NE(r.out.find("10-policy.json: ignored: can be written by its group or by others (mode 0666)"),
              std::string::npos)
        << r.out;
}

TEST_F(ManagedCtlTest, ShowPrintsEachKeyWithItsFileAndHidesThePasswordHash) {
    Put("10-policy.json", R"({"max_volume": 60, "safe_search": true})");
    Put("20-late.json", R"({"max_volume": 30})");
    Put("30-password.json", Ctl({"password", "hash"}, "cafe-wide\n").out);
    Put("40-broken.json", "{");
    Result r = Ctl({"managed", "show"});
    ASSERT_EQ(r.code, kSuccess) << r.err;
    json shown = json::parse(r.out);
    EXPECT_EQ(shown["folder"], Managed());
    EXPECT_EQ(shown["settings"]["max_volume"], (json{{"from", "20-late.json"}, {"value", 30}}));
    EXPECT_EQ(shown["settings"]["safe_search"]["from"], "10-policy.json");
    EXPECT_EQ(shown["settings"]["admin_password_hash"]["value"], "(set)");
    EXPECT_EQ(r.out.find(json::parse(ReadText(Managed() + "/30-password.json"))["admin_password_hash"].get<std::string>()),
              std::string::npos);
    ASSERT_EQ(shown["problems"].size(), 1u);
    EXPECT_NE(shown["problems"][0].get<std::string>().find("40-broken.json: ignored"), std::string::npos);
}

}  // namespace
}  // namespace ctl
