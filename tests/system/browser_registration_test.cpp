#include "system/browser_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/files.h"
#include "tests/support/temp_dir.h"

namespace registration {
namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

constexpr const char* kExe = "/opt/vandrel/vandrel-browser";

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::CreateDirectories(dir_ / "bin");
        places_.applicationsDir = dir_ / "data/applications";
        places_.mimeappsList = dir_ / "config/mimeapps.list";
        places_.exePath = kExe;
        places_.searchPath = dir_ / "bin";
        app::CreateDirectories(dir_ / "config");
    }

    // A stand-in desktop tool that appends its arguments, one run a line, to NAME.log.
    void StandIn(const std::string& name, int exitCode = 0) {
        const std::string script = dir_ / ("bin/" + name);
        WriteText(script, "#!/bin/sh\necho \"$@\" >> '" + (dir_ / (name + ".log")) + "'\nexit " +
                              std::to_string(exitCode) + "\n");
        ::chmod(script.c_str(), 0755);
    }
    std::string Runs(const std::string& name) { return ReadText(dir_ / (name + ".log")); }
    std::string EntryPath() { return places_.applicationsDir + "/vandrel-browser.desktop"; }

    TempDir dir_;
    Places places_;
};

struct FileIdentity {
    ino_t inode;
    long long mtimeNs;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity Identify(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

TEST_F(RegistrationTest, FirstStartWritesTheEntryAndTellsTheDesktopDatabase) {
    StandIn("update-desktop-database");
    EXPECT_TRUE(RegisterBrowser(places_));
    const std::string entry = ReadText(EntryPath());
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nName=Vandrel Browser\n"), std::string::npos);
    EXPECT_NE(entry.find("\nComment=Vandrel Browser \xE2\x80\x94 Lounge Edition\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/vandrel/vandrel-browser\" %u\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon="), std::string::npos);
    EXPECT_EQ(Runs("update-desktop-database"), places_.applicationsDir + "\n");
    EXPECT_FALSE(app::IsFile(EntryPath() + ".tmp"));
}

TEST_F(RegistrationTest, SecondStartWritesNothing) {
    StandIn("update-desktop-database");
    ASSERT_TRUE(RegisterBrowser(places_));
    const FileIdentity before = Identify(EntryPath());
    EXPECT_FALSE(RegisterBrowser(places_));
    EXPECT_EQ(Identify(EntryPath()), before);
    EXPECT_EQ(Runs("update-desktop-database"), places_.applicationsDir + "\n");
}

TEST_F(RegistrationTest, CopyStartedFromAnotherFolderRewritesTheEntry) {
    ASSERT_TRUE(RegisterBrowser(places_));
    places_.exePath = "/home/op/copy/vandrel-browser";
    EXPECT_TRUE(RegisterBrowser(places_));
    EXPECT_NE(ReadText(EntryPath()).find("\nExec=\"/home/op/copy/vandrel-browser\" %u\n"), std::string::npos);
    EXPECT_FALSE(RegisterBrowser(places_));
}

TEST_F(RegistrationTest, MissingDesktopDatabaseToolIsFine) {
    EXPECT_TRUE(RegisterBrowser(places_));
    EXPECT_TRUE(app::IsFile(EntryPath()));
}

struct ExecCase {
    const char* name;
    const char* path;
    const char* exec;
};

class ExecLineTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecLineTest, QuotesThePathSoTheDesktopReadsItBack) {
    EXPECT_EQ(ExecLine(GetParam().path), GetParam().exec);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecLineTest,
    ::testing::Values(ExecCase{"Plain", "/usr/bin/vb", R"("/usr/bin/vb" %u)"},
                      ExecCase{"Space", "/opt/my apps/vb", R"("/opt/my apps/vb" %u)"},
                      ExecCase{"Quote", "/opt/a\"b/vb", R"("/opt/a\\"b/vb" %u)"},
                      ExecCase{"DollarAndBacktick", "/opt/$x`y`/vb", R"("/opt/\\$x\\`y\\`/vb" %u)"},
                      ExecCase{"Backslash", "/opt/a\\b/vb", R"("/opt/a\\\\b/vb" %u)"},
                      ExecCase{"Percent", "/opt/100%/vb", R"("/opt/100%%/vb" %u)"},
                      ExecCase{"NewlineCannotBreakTheLine", "/opt/a\nExec=evil/vb", R"("/opt/a\nExec=evil/vb" %u)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RegistrationTest, PathWithANewlineStaysOneExecLine) {
    places_.exePath = "/opt/a\nExec=/bin/evil\n/vb";
    ASSERT_TRUE(RegisterBrowser(places_));
    const std::string entry = ReadText(EntryPath());
    EXPECT_EQ(entry.find("\nExec=/bin/evil"), std::string::npos);
    EXPECT_FALSE(RegisterBrowser(places_));
}

struct DefaultCase {
    const char* name;
    const char* mimeapps;  // nullptr: no file
    bool isDefault;
};

class IsDefaultBrowserTest : public RegistrationTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(IsDefaultBrowserTest, ReadsOnlyTheHttpsDefault) {
    if (GetParam().mimeapps) WriteText(places_.mimeappsList, GetParam().mimeapps);
    EXPECT_EQ(IsDefaultBrowser(places_), GetParam().isDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsDefaultBrowserTest,
    ::testing::Values(
        DefaultCase{"Ours", "[Default Applications]\nx-scheme-handler/https=vandrel-browser.desktop\n", true},
        DefaultCase{"OursFirstOfAList",
                    "[Default Applications]\nx-scheme-handler/https=vandrel-browser.desktop;firefox.desktop;\n", true},
        DefaultCase{"CrlfAndSpaces", "[Default Applications]\r\nx-scheme-handler/https = vandrel-browser.desktop\r\n",
                    true},
        DefaultCase{"HttpsIsAnotherBrowserHttpIsOurs",
                    "[Default Applications]\nx-scheme-handler/http=vandrel-browser.desktop\n"
                    "x-scheme-handler/https=firefox.desktop\n",
                    false},
        DefaultCase{"OursSecondInTheList",
                    "[Default Applications]\nx-scheme-handler/https=firefox.desktop;vandrel-browser.desktop\n", false},
        DefaultCase{"CaseDifferentName", "[Default Applications]\nx-scheme-handler/https=Vandrel-Browser.desktop\n",
                    false},
        DefaultCase{"LongerName", "[Default Applications]\nx-scheme-handler/https=vandrel-browser.desktop.old\n", false},
        DefaultCase{"OnlyInAddedAssociations", "[Added Associations]\nx-scheme-handler/https=vandrel-browser.desktop\n",
                    false},
        DefaultCase{"FirstKeyInTheGroupDecides",
                    "[Default Applications]\nx-scheme-handler/https=firefox.desktop\n"
                    "x-scheme-handler/https=vandrel-browser.desktop\n",
                    false},
        DefaultCase{"NoFile", nullptr, false},
        DefaultCase{"EmptyFile", "", false},
        DefaultCase{"Malformed", "\x01\xff[Default Applications\nx-scheme-handler/https\n=vandrel-browser.desktop\n",
                    false}),
    [](const auto& info) { return info.param.name; });

TEST_F(RegistrationTest, SettingTheDefaultRegistersThenRunsXdgSettings) {
    StandIn("xdg-settings");
    EXPECT_TRUE(OpenDefaultAppsSettings(places_));
    EXPECT_TRUE(app::IsFile(EntryPath()));
    EXPECT_EQ(Runs("xdg-settings"), "set default-web-browser vandrel-browser.desktop\n");
}

TEST_F(RegistrationTest, SettingTheDefaultReportsTheToolsFailure) {
    StandIn("xdg-settings", 3);
    EXPECT_FALSE(OpenDefaultAppsSettings(places_));
    EXPECT_EQ(Runs("xdg-settings"), "set default-web-browser vandrel-browser.desktop\n");
}

TEST_F(RegistrationTest, SettingTheDefaultWithoutXdgSettingsFails) {
    EXPECT_FALSE(OpenDefaultAppsSettings(places_));
    EXPECT_TRUE(app::IsFile(EntryPath()));
}

TEST_F(RegistrationTest, AToolThatHangsIsStoppedAtTheLimit) {
    const std::string script = dir_ / "bin/xdg-settings";
    WriteText(script, "#!/bin/sh\nexec sleep 600\n");
    ::chmod(script.c_str(), 0755);
    places_.toolLimit = std::chrono::milliseconds(200);
    EXPECT_FALSE(OpenDefaultAppsSettings(places_));
}

TEST_F(RegistrationTest, ThisUsersPlacesFollowTheXdgFoldersAndPath) {
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    Places defaults = Places::ForThisUser();
    EXPECT_EQ(defaults.applicationsDir, dir_ / ".local/share/applications");
    EXPECT_EQ(defaults.mimeappsList, dir_ / ".config/mimeapps.list");
    ::setenv("XDG_DATA_HOME", (dir_ / "d").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "c").c_str(), 1);
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
    Places given = Places::ForThisUser();
    EXPECT_EQ(given.applicationsDir, dir_ / "d/applications");
    EXPECT_EQ(given.mimeappsList, dir_ / "c/mimeapps.list");
    EXPECT_EQ(given.searchPath, dir_ / "bin");
    EXPECT_FALSE(given.exePath.empty());
    StandIn("xdg-settings");
    EXPECT_TRUE(OpenDefaultAppsSettings());
    EXPECT_TRUE(app::IsFile(dir_ / "d/applications/vandrel-browser.desktop"));
}

}  // namespace
}  // namespace registration
