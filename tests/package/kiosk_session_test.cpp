#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

const std::string kSession = std::string(VANDREL_SOURCE_DIR) + "/package/vandrel-kiosk-session";

void WriteScript(const std::string& path, const std::string& text) {
    WriteText(path, "#!/bin/sh\n" + text);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct RestartCase {
    const char* name;
    // How long each run of the browser lasts, in seconds of the stand-in clock; after the
    // last one the next run logs the customer out (ends the session).
    std::vector<int> runs;
    // The pauses the session takes before each restart, in seconds.
    std::vector<std::string> pauses;
};

class KioskSessionTest : public ::testing::TestWithParam<RestartCase> {
protected:
    // Stand-ins: a clock that reads a file, a pause that only notes its length, a browser
    // that advances the clock by its planned run time and on the run after the plan ends
    // the session as a logout would. xset notes its arguments.
    int RunSession(const std::vector<int>& runs) {
        std::string plan;
        for (int seconds : runs) plan += std::to_string(seconds) + "\n";
        WriteText(dir / "plan", plan);
        WriteText(dir / "now", "1000\n");
        WriteText(dir / "runs", "");
        WriteText(dir / "pauses", "");
        mkdir((dir / "bin").c_str(), 0755);
        WriteScript(dir / "clock", "cat '" + dir.path() + "/now'\n");
        WriteScript(dir / "pause", "echo \"$1\" >> '" + dir.path() + "/pauses'\n");
        WriteScript(dir / "bin/xset", "echo \"$@\" > '" + dir.path() + "/xset'\n");
        WriteScript(dir / "browser",
                    "d='" + dir.path() + "'\n"
                    "umask >> \"$d/runs\"\n"
                    "n=$(wc -l < \"$d/runs\")\n"
                    "seconds=$(sed -n \"${n}p\" \"$d/plan\")\n"
                    "if [ -z \"$seconds\" ]; then kill -TERM $PPID; exit 0; fi\n"
                    "echo $(( $(cat \"$d/now\") + seconds )) > \"$d/now\"\n"
                    "exit 1\n");
        const std::string command = "env -i PATH='" + dir.path() + "/bin:/usr/bin:/bin' VANDREL_KIOSK_BROWSER='" +
                                    (dir / "browser") + "' VANDREL_KIOSK_CLOCK='" + (dir / "clock") +
                                    "' VANDREL_KIOSK_PAUSE='" + (dir / "pause") + "' " + kSession;
        return std::system(command.c_str());
    }

    TempDir dir;
};

TEST_P(KioskSessionTest, RestartsTheBrowserWithPausesThatGrowOnlyAfterQuickFailures) {
    const RestartCase& c = GetParam();
    int status = RunSession(c.runs);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a logout ends the session cleanly";
    EXPECT_EQ(Lines(ReadText(dir / "runs")).size(), c.runs.size() + 1);
    EXPECT_EQ(Lines(ReadText(dir / "pauses")), c.pauses);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, KioskSessionTest,
    ::testing::Values(
        RestartCase{"QuickFailuresDoubleThePauseUpToAMinute",
                    {0, 0, 0, 0, 0, 0, 0, 0, 0},
                    {"1", "2", "4", "8", "16", "32", "60", "60", "60"}},
        RestartCase{"RunsThatLastAreRestartedAfterASecond", {3600, 600, 30}, {"1", "1", "1"}},
        RestartCase{"ARunThatLastsResetsTheBackOff", {0, 0, 0, 0, 120, 0, 29}, {"1", "2", "4", "8", "1", "2", "4"}},
        RestartCase{"LogoutDuringTheFirstRunStartsNothingElse", {}, {}}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

TEST_F(KioskSessionTest, TurnsBlankingOffAndKeepsNewFilesGroupWritable) {
    int status = RunSession({0});
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ReadText(dir / "xset"), "s off -dpms s noblank\n");
    for (const std::string& umask : Lines(ReadText(dir / "runs"))) EXPECT_EQ(umask, "0007");
}

}  // namespace
