#include "ctl/ctl.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include "app/encoding.h"
#include "settings/settings_store.h"
#include "tests/ctl/run_ctl.h"
#include "tests/support/temp_dir.h"

namespace ctl {
namespace {

using nlohmann::json;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

class CtlTest : public ::testing::Test {
protected:
    Result Ctl(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--data-dir", dir_.path()});
        return RunCtl(args, input);
    }
    json File() { return json::parse(ReadText(dir_ / "settings.json")); }

    TempDir dir_;
};

TEST_F(CtlTest, ShowGivesTheAdminViewWithoutPasswordsAndWritesNothing) {
    Result r = Ctl({"settings", "show"});
    ASSERT_EQ(r.code, kSuccess) << r.err;
    json shown = json::parse(r.out);
    EXPECT_EQ(shown["max_volume"], 100);
    EXPECT_FALSE(shown.contains("admin_password_hash"));
    EXPECT_FALSE(shown.contains("admin_password_salt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json"));
}

TEST_F(CtlTest, GetPrintsOneValueAndRefusesPasswordKeys) {
    WriteText(dir_ / "settings.json", R"({"robot_message":"مرحبا"})");
    Result r = Ctl({"settings", "get", "robot_message"});
    EXPECT_EQ(r.code, kSuccess);
    EXPECT_EQ(r.out, "\"مرحبا\"\n");
    EXPECT_EQ(Ctl({"settings", "get", "admin_password_hash"}).code, kFailure);
    EXPECT_EQ(Ctl({"settings", "get", "no_such_key"}).code, kFailure);
}

TEST_F(CtlTest, SetGoesThroughThePanelsChecksAndSavesAtomically) {
    Result r = Ctl({"settings", "set", "max_volume", "150"});
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(r.out, "100\n");
    EXPECT_EQ(File()["max_volume"], 100);
    r = Ctl({"settings", "set", "blocked_sites", R"(["https://www.Casino.example/x", "casino.example", 5])"});
    EXPECT_EQ(r.code, kSuccess);
    EXPECT_EQ(File()["blocked_sites"], json::parse(R"(["casino.example"])"));
    EXPECT_EQ(File()["max_volume"], 100);
}

TEST_F(CtlTest, SetWarnsOfSiteEntriesThatCanNeverMatchAndStoresAsThePanelWould) {
    Result r = Ctl({"settings", "set", "blocked_sites",
                    R"(["casino.example", ".lead.example", "bad host.example", "\ud83d\ude00.example", "", "пример.рф"])"});
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(File()["blocked_sites"], json::parse(R"(["casino.example", ".lead.example", "xn--e1afmkfd.xn--p1ai"])"));
    std::istringstream lines(r.err);
    std::vector<std::string> warnings;
    for (std::string line; std::getline(lines, line);) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 4u) << r.err;
    EXPECT_NE(warnings[0].find("\".lead.example\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("\"bad host.example\""), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[2].find("IDNA"), std::string::npos) << warnings[2];
    EXPECT_NE(warnings[3].find("\"\""), std::string::npos) << warnings[3];

    r = Ctl({"settings", "set", "allowed_sites", R"(["ok.example", " . "])"});
    ASSERT_EQ(r.code, kSuccess);
    EXPECT_NE(r.err.find("allowed_sites"), std::string::npos) << r.err;
    EXPECT_EQ(Ctl({"settings", "set", "blocked_sites", R"(["fine.example"])"}).err, "");
}

TEST_F(CtlTest, CheckUrlReadsHostsAsTheEngineDoes) {
    ASSERT_EQ(Ctl({"settings", "set", "blocked_sites", R"(["evil.com", "127.0.0.1"])"}).code, kSuccess);
    for (const char* url : {"http:evil.com", "http://%65vil.com/", "http://evil\xEF\xBC\x8E" "com/",
                            "http://evil\xE3\x80\x82" "com/", "http://evil\xEF\xBD\xA1" "com/", "http://ev\til.com/",
                            "http://evil.c\nom/", "http://2130706433/", "http://0x7f.1/", "http://017700000001/"}) {
        json r = json::parse(Ctl({"check-url", url}).out);
        EXPECT_EQ(r["verdict"], "block") << url;
    }
    for (const char* url : {"http://", "not a url", "http://bad host.example/"})
        EXPECT_EQ(json::parse(Ctl({"check-url", url}).out)["verdict"], "cancel") << url;
}

TEST_F(CtlTest, CheckUrlJudgesAnIpv4AddressInEveryIpv6Form) {
    ASSERT_EQ(Ctl({"settings", "set", "blocked_sites", R"(["127.0.0.5"])"}).code, kSuccess);
    for (const char* url : {"http://[::ffff:127.0.0.5]/", "http://[::ffff:7f00:5]/", "http://[::127.0.0.5]/",
                            "http://[64:ff9b::7f00:5]/", "http://[0:0:0:0:0:FFFF:7F00:0005]:8080/", "http://127.5/"}) {
        Result r = Ctl({"check-url", url});
        ASSERT_EQ(r.code, kSuccess) << r.err;
        EXPECT_EQ(json::parse(r.out)["verdict"], "block") << url;
        EXPECT_EQ(json::parse(Ctl({"check-url", url, "--frame"}).out)["verdict"], "cancel") << url;
    }
    EXPECT_EQ(json::parse(Ctl({"check-url", "http://[::ffff:127.0.0.6]/"}).out)["verdict"], "allow");
}

TEST_F(CtlTest, AllowedSitesOnlyIsSetAndHonouredByCheckUrl) {
    EXPECT_EQ(Ctl({"settings", "get", "allowed_sites_only"}).out, "false\n");
    ASSERT_EQ(Ctl({"settings", "set", "allowed_sites", R"(["example.org"])"}).code, kSuccess);
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://other.example/"}).out)["verdict"], "allow");

    Result r = Ctl({"settings", "set", "allowed_sites_only", "true"});
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(r.out, "true\n");
    EXPECT_EQ(File()["allowed_sites_only"], true);
    EXPECT_EQ(Ctl({"settings", "get", "allowed_sites_only"}).out, "true\n");
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://other.example/"}).out)["verdict"], "block");
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://www.example.org/a"}).out)["verdict"], "allow");
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://example.org.evil.example/"}).out)["verdict"], "block");
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://www.google.com/search?q=x"}).out)["verdict"], "block");
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://cdn.other.example/x.js", "--frame"}).out)["verdict"], "cancel");

    EXPECT_EQ(Ctl({"settings", "set", "allowed_sites_only", "\"yes\""}).code, kFailure);
    EXPECT_EQ(File()["allowed_sites_only"], true);
}

TEST_F(CtlTest, SetRefusesWhatThePanelCouldNotStore) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"settings", "set", "machine_id", "\"x\""},
             {"settings", "set", "panel_api_url", "\"https://x\""},
             {"settings", "set", "admin_password_hash", "\"00\""},
             {"settings", "set", "kiosk_mode", "\"true\""},
             {"settings", "set", "kiosk_mode", "yes"}}) {
        Result r = Ctl(args);
        EXPECT_EQ(r.code, kFailure) << args[2] << " " << args[3];
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json"));
}

TEST_F(CtlTest, ToolLeavesTheMachineIdentityAndDownloadFolderToTheBrowser) {
    ASSERT_EQ(Ctl({"settings", "set", "kiosk_mode", "true"}).code, kSuccess);
    EXPECT_EQ(File()["machine_id"], "");
    EXPECT_EQ(File()["download_path"], "");
    EXPECT_EQ(File()["kiosk_mode"], true);
}

TEST_F(CtlTest, PasswordSetFollowsThePanelsRuleAndCheckTellsRightFromWrong) {
    EXPECT_EQ(Ctl({"password", "check"}, "guard7305\n").code, kSuccess);
    EXPECT_EQ(Ctl({"password", "set"}, "abc\n").code, kFailure);
    EXPECT_EQ(Ctl({"password", "set"}, "guard7305\n").code, kFailure);
    Result r = Ctl({"password", "set"}, "kaş ifre\r\n");
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(Ctl({"password", "check"}, "kaş ifre\n").code, kSuccess);
    EXPECT_EQ(Ctl({"password", "check"}, "guard7305\n").code, kFailure);
    EXPECT_FALSE(File().contains("admin_password"));
    EXPECT_EQ(File()["admin_password_hash"].get<std::string>().size(), 64u);
}

TEST_F(CtlTest, PasswordSetWhileTheBrowserRunsSurvivesTheBrowsersNextSave) {
    settings::SettingsStore browser(settings::StoreSources::ForDataDir(dir_.path()));
    browser.Load();
    ASSERT_EQ(Ctl({"password", "set"}, "counter-7\n").code, kSuccess);
    ASSERT_TRUE(browser.Update([](json& d) { d["default_browser_dismissed"] = true; }));
    EXPECT_EQ(Ctl({"password", "check"}, "counter-7\n").code, kSuccess);
    EXPECT_EQ(Ctl({"password", "check"}, "guard7305\n").code, kFailure);
    EXPECT_EQ(File()["default_browser_dismissed"], true);
}

TEST_F(CtlTest, UnwritableDataFolderIsAFailureNotASuccess) {
    WriteText(dir_ / "blocker", "a file where the folder should be");
    std::istringstream in("new-password\n");
    std::ostringstream out, err;
    EXPECT_EQ(ctl::Run({"--data-dir", dir_ / "blocker/data", "password", "set"}, in, out, err), kFailure);
    EXPECT_EQ(ctl::Run({"--data-dir", dir_ / "blocker/data", "settings", "set", "max_volume", "5"}, in, out, err), kFailure);
}

TEST_F(CtlTest, CheckUrlGivesThePolicysVerdictForThisMachinesSettings) {
    json r = json::parse(Ctl({"check-url", "https://www.pornhub.com/x"}).out);
    EXPECT_EQ(r["verdict"], "block");
    r = json::parse(Ctl({"check-url", "https://example.org/"}).out);
    EXPECT_EQ(r, json::parse(R"({"verdict":"allow","redirectUrl":"","safeSearch":false})"));
    r = json::parse(Ctl({"check-url", "https://www.google.com/search?q=cats"}).out);
    EXPECT_EQ(r["verdict"], "redirect");
    EXPECT_EQ(r["safeSearch"], true);
    EXPECT_NE(r["redirectUrl"].get<std::string>().find("safe=active"), std::string::npos);

    ASSERT_EQ(Ctl({"settings", "set", "blocked_sites", R"(["example.org"])"}).code, kSuccess);
    EXPECT_EQ(json::parse(Ctl({"check-url", "https://sub.example.org/"}).out)["verdict"], "block");
}

TEST_F(CtlTest, CheckUrlTakesAnotherSettingsFileAndRefusesABrokenOne) {
    WriteText(dir_ / "other.json", R"({"safe_search":false})");
    json r = json::parse(Ctl({"check-url", "https://www.google.com/search?q=cats", "--settings", dir_ / "other.json"}).out);
    EXPECT_EQ(r["verdict"], "allow");
    WriteText(dir_ / "broken.json", "[1]");
    EXPECT_EQ(Ctl({"check-url", "https://x.example/", "--settings", dir_ / "broken.json"}).code, kFailure);
    EXPECT_EQ(Ctl({"check-url", "https://x.example/", "--settings", dir_ / "missing.json"}).code, kFailure);
}

TEST_F(CtlTest, AddressBarOpensUrlsAndSearchesText) {
    EXPECT_EQ(Ctl({"address-bar", "https://example.org/a"}).out, "https://example.org/a\n");
    std::string search = Ctl({"address-bar", "best games"}).out;
    EXPECT_EQ(search.rfind("https://www.google.com/search?", 0), 0u) << search;
    EXPECT_EQ(Ctl({"address-bar"}).code, kUsage);
}

TEST_F(CtlTest, AddressBarSearchesWithTheCountryAndLanguageTheBrowserStartsWith) {
    std::string search = Ctl({"address-bar", "best games"}).out;
    EXPECT_NE(search.find("&gl=eg"), std::string::npos) << search;
    EXPECT_NE(search.find("&hl=ar"), std::string::npos) << search;
    ASSERT_EQ(Ctl({"settings", "set", "ui_language", "\"tr\""}).code, kSuccess);
    search = Ctl({"address-bar", "best games"}).out;
    EXPECT_NE(search.find("&gl=eg"), std::string::npos) << search;
    EXPECT_NE(search.find("&hl=tr"), std::string::npos) << search;
}

TEST_F(CtlTest, SignedUpdateVerifiesWithItsPublicKeyAndNotTheBuiltInOne) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    FILE* privateFile = std::fopen((dir_ / "signing.pem").c_str(), "w");
    PEM_write_PrivateKey(privateFile, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(privateFile);
    FILE* publicFile = std::fopen((dir_ / "public.pem").c_str(), "w");
    PEM_write_PUBKEY(publicFile, key);
    std::fclose(publicFile);
    EVP_PKEY_free(key);
    WriteText(dir_ / "setup.bin", "installer");

    Result signed_ = Ctl({"sign-update", dir_ / "setup.bin", "--version", "4.2", "--key", dir_ / "signing.pem"});
    ASSERT_EQ(signed_.code, kSuccess) << signed_.err;
    const std::string signature = signed_.out.substr(0, signed_.out.size() - 1);
    EXPECT_EQ(app::Base64Decode(signature).size(), 64u);
    Result ok = Ctl({"verify-update", dir_ / "setup.bin", "--version", "4.2", "--signature", signature,
                     "--public-key", dir_ / "public.pem"});
    EXPECT_EQ(ok.code, kSuccess);
    EXPECT_EQ(ok.out, "valid\n");
    EXPECT_EQ(Ctl({"verify-update", dir_ / "setup.bin", "--version", "4.2.1", "--signature", signature,
                   "--public-key", dir_ / "public.pem"}).code, kFailure);
    EXPECT_EQ(Ctl({"verify-update", dir_ / "setup.bin", "--version", "4.2", "--signature", signature}).code, kFailure);
    EXPECT_EQ(Ctl({"sign-update", dir_ / "setup.bin", "--version", "4.2", "--key", dir_ / "setup.bin"}).code, kFailure);
    EXPECT_EQ(Ctl({"sign-update", dir_ / "setup.bin", "--key", dir_ / "signing.pem"}).code, kUsage);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class CtlUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CtlUsageTest, BadCommandLinesAreUsageErrors) {
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(ctl::Run(GetParam().args, in, out, err), kUsage);
    EXPECT_NE(err.str().find("vandrel-ctl"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, CtlUsageTest,
                         ::testing::Values(UsageCase{"Nothing", {}}, UsageCase{"Unknown", {"frobnicate"}},
                                           UsageCase{"SettingsAlone", {"settings"}},
                                           UsageCase{"SetWithoutValue", {"settings", "set", "max_volume"}},
                                           UsageCase{"PasswordOther", {"password", "reset"}},
                                           UsageCase{"DataDirWithoutFolder", {"settings", "show", "--data-dir"}}),
                         [](const auto& info) { return info.param.name; });

TEST(CtlHelpTest, HelpListsTheCommands) {
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(ctl::Run({"--help"}, in, out, err), kSuccess);
    for (const char* word : {"settings show", "settings set", "password set", "--data-dir"})
        EXPECT_NE(out.str().find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace ctl
