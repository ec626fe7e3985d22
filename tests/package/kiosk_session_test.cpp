#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
    // What the out of order screen noted: when it came up, counted in runs, and when it went.
    std::vector<std::string> screen = {};
};

// Stand-ins: a clock that reads a file, a pause that only notes its length, a watchdog
// wait that counts its regular 2 s looks (not the short waits for a stopped browser to go)
// and renews the heartbeat as a browser would at the looks listed in "beats", an out of
// order screen that notes when it comes and goes, and xset, setxkbmap and logger that note
// their arguments. Pauses and log lines also go to "events", in the order they happen.
class KioskSessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(dir / "now", "1000\n");
        WriteText(dir / "runs", "");
        WriteText(dir / "pauses", "");
        WriteText(dir / "polls", "0\n");
        WriteText(dir / "screen", "");
        WriteText(dir / "log", "");
        mkdir((dir / "bin").c_str(), 0755);
        mkdir((dir / "run").c_str(), 0700);
        mkdir(Instance().c_str(), 0700);
        const std::string d = "d='" + dir.path() + "'\n";
        WriteScript(dir / "clock", "cat '" + dir.path() + "/now'\n");
        WriteScript(dir / "pause", d + "echo \"$1\" >> \"$d/pauses\"\necho \"pause $1\" >> \"$d/events\"\n");
        WriteScript(dir / "poll", d +
                    "if [ \"$1\" = 2 ]; then\n"
                    "  n=$(( $(cat \"$d/polls\") + 1 ))\n"
                    "  echo $n > \"$d/polls\"\n"
                    "  if grep -qx \"$n\" \"$d/beats\" 2>/dev/null; then\n"
                    "    touch -d \"@$((1000 + n))\" \"$d/run/vandrel-browser/heartbeat\"\n"
                    "  fi\n"
                    "fi\n"
                    // Quick only where a test counts the looks; elsewhere, and while a stopped
                    // browser is given time to go, slow enough that a stand-in held up by a
                    // loaded machine is never taken for a hung one.
                    "if [ -f \"$d/beats\" ] && [ \"$1\" = 2 ]; then sleep 0.01; else sleep 0.2; fi\n");
        WriteScript(dir / "out-of-order", d +
                    "echo shown >> \"$d/screen\"\n"
                    "trap 'echo \"ended during run $(wc -l < \"$d/runs\")\" >> \"$d/screen\"; exit 0' TERM\n"
                    "while :; do sleep 0.01; done\n");
        WriteScript(dir / "bin/xset", "echo \"$@\" > '" + dir.path() + "/xset'\n");
        // Answers a query with the options in "xkb-options", notes any other call's arguments.
        WriteScript(dir / "bin/setxkbmap", d +
                    "if [ \"$1\" = -query ]; then\n"
                    "  printf 'rules:      evdev\\nlayout:     us,ru\\n'\n"
                    "  if [ -s \"$d/xkb-options\" ]; then echo \"options:    $(cat \"$d/xkb-options\")\"; fi\n"
                    "  exit 0\n"
                    "fi\n"
                    "printf '%s\\n' \"$@\" >> \"$d/setxkbmap\"\n");
        WriteScript(dir / "bin/logger", d + "echo \"$@\" >> \"$d/log\"\necho \"log $*\" >> \"$d/events\"\n");
    }

    std::string Instance() const { return dir / "run/vandrel-browser"; }

    int Run(const std::string& browser, const std::string& environment = "") {
        WriteScript(dir / "browser", "d='" + dir.path() + "'\n" + browser);
        const std::string command =
            "env -i PATH='" + dir.path() + "/bin:/usr/bin:/bin' XDG_RUNTIME_DIR='" + (dir / "run") +
            "' VANDREL_KIOSK_BROWSER='" + (dir / "browser") + "' VANDREL_KIOSK_CLOCK='" + (dir / "clock") +
            "' VANDREL_KIOSK_PAUSE='" + (dir / "pause") + "' VANDREL_KIOSK_POLL='" + (dir / "poll") +
            "' VANDREL_KIOSK_OUT_OF_ORDER='" + (dir / "out-of-order") + "' " + environment + " " + kSession + " 2>'" +
            (dir / "stderr") + "'";
        return std::system(command.c_str());
    }

    // A browser that advances the clock by its planned run time and on the run after the
    // plan ends the session as a logout would. A run that lasts while the out of order
    // screen is up waits for the screen to go, and notes whether it went during the run.
    int RunSession(const std::vector<int>& runs) {
        std::string plan;
        for (int seconds : runs) plan += std::to_string(seconds) + "\n";
        WriteText(dir / "plan", plan);
        return Run("umask >> \"$d/runs\"\n"
                   "n=$(wc -l < \"$d/runs\")\n"
                   "seconds=$(sed -n \"${n}p\" \"$d/plan\")\n"
                   "if [ -z \"$seconds\" ]; then kill -TERM $PPID; exit 0; fi\n"
                   "echo $(( $(cat \"$d/now\") + seconds )) > \"$d/now\"\n"
                   "if [ \"$seconds\" -ge 30 ] && grep -q 'out of order' \"$d/log\"; then\n"
                   "  i=0\n"
                   "  while ! grep -q ended \"$d/screen\" && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done\n"
                   "  if grep -q ended \"$d/screen\"; then echo gone >> \"$d/lasting\"; else echo up >> \"$d/lasting\"; fi\n"
                   "fi\n"
                   "exit 1\n");
    }

    TempDir dir;
};

class KioskSessionTest : public KioskSessionFixture, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(KioskSessionTest, RestartsTheBrowserWithPausesThatGrowOnlyAfterQuickFailures) {
    const RestartCase& c = GetParam();
    int status = RunSession(c.runs);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a logout ends the session cleanly";
    EXPECT_EQ(Lines(ReadText(dir / "runs")).size(), c.runs.size() + 1);
    EXPECT_EQ(Lines(ReadText(dir / "pauses")), c.pauses);
    EXPECT_EQ(Lines(ReadText(dir / "screen")), c.screen);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, KioskSessionTest,
    ::testing::Values(
        RestartCase{"QuickFailuresDoubleThePauseUpToAMinute",
                    {0, 0, 0, 0, 0, 0, 0, 0, 0},
                    {"1", "2", "4", "8", "16", "32", "60", "60", "60"},
                    {"shown", "ended during run 10"}},
        RestartCase{"RunsThatLastAreRestartedAfterASecond", {3600, 600, 30}, {"1", "1", "1"}},
        RestartCase{"ARunThatLastsResetsTheBackOff", {0, 0, 0, 0, 120, 0, 29}, {"1", "2", "4", "8", "1", "2", "4"}},
        RestartCase{"LogoutDuringTheFirstRunStartsNothingElse", {}, {}},
        RestartCase{"ARunThatLastsTakesTheOutOfOrderScreenDown",
                    {0, 0, 0, 0, 0, 0, 0, 0, 40, 0},
                    {"1", "2", "4", "8", "16", "32", "60", "60", "1", "2"},
                    {"shown", "ended during run 9"}}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

TEST_F(KioskSessionFixture, TurnsBlankingOffAndKeepsNewFilesGroupWritable) {
    int status = RunSession({0});
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ReadText(dir / "xset"), "s off -dpms s noblank\n");
    for (const std::string& umask : Lines(ReadText(dir / "runs"))) EXPECT_EQ(umask, "0007");
}

// The first run restarts itself as the browser does after a change of language: a new
// process outside the session takes the instance lock and the first one ends.
TEST_F(KioskSessionFixture, WaitsForABrowserThatRestartedItselfInsteadOfStartingAnother) {
    int status = Run("echo run >> \"$d/runs\"\n"
                     "lock=\"$d/run/vandrel-browser/instance.lock\"\n"
                     "if [ $(wc -l < \"$d/runs\") -eq 1 ]; then\n"
                     "  flock \"$lock\" sleep 0.5 &\n"
                     "  while flock -n \"$lock\" true; do sleep 0.01; done\n"
                     "  exit 0\n"
                     "fi\n"
                     "if flock -n \"$lock\" true; then echo free > \"$d/lock-at-start\"; else echo held > \"$d/lock-at-start\"; fi\n"
                     "kill -TERM $PPID\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(Lines(ReadText(dir / "runs")).size(), 2u);
    EXPECT_EQ(ReadText(dir / "lock-at-start"), "free\n") << "started while the restarted browser still ran";
    EXPECT_EQ(Lines(ReadText(dir / "log")),
              std::vector<std::string>{"-t vandrel-kiosk-session -- another browser runs; waiting for it to end"});
}

struct KeyboardCase {
    const char* name;
    // The keyboard options the system set before the session.
    const char* options;
    // The arguments the session sets them anew with.
    std::vector<std::string> arguments;
};

class KioskKeyboardTest : public KioskSessionFixture, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KioskKeyboardTest, TurnsTheServersOwnKeysOffAndKeepsTheOtherOptions) {
    WriteText(dir / "xkb-options", GetParam().options);
    int status = RunSession({0});
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(Lines(ReadText(dir / "setxkbmap")), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Options, KioskKeyboardTest,
    ::testing::Values(
        KeyboardCase{"NoneSet", "", {"-option", "", "-option", "srvrkeys:none"}},
        KeyboardCase{"ALayoutSwitchIsKept",
                     "grp:alt_shift_toggle",
                     {"-option", "", "-option", "grp:alt_shift_toggle", "-option", "srvrkeys:none"}},
        // Set after srvrkeys:none, this one would bind the kill key again.
        KeyboardCase{"TheKillKeyIsDroppedAndTheRestKept",
                     "grp:alt_shift_toggle,terminate:ctrl_alt_bksp,caps:escape",
                     {"-option", "", "-option", "grp:alt_shift_toggle,caps:escape", "-option", "srvrkeys:none"}},
        KeyboardCase{"OnlyTheKillKey", "terminate:ctrl_alt_bksp", {"-option", "", "-option", "srvrkeys:none"}}),
    [](const ::testing::TestParamInfo<KeyboardCase>& info) { return std::string(info.param.name); });

TEST_F(KioskSessionFixture, TheOutOfOrderScreenGoesWhileTheBrowserRunsAgainAndSaysWhyItCame) {
    int status = RunSession({0, 0, 0, 0, 0, 0, 0, 40});
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ReadText(dir / "lasting"), "gone\n") << "not left up behind the browser for its whole run";
    const std::string line = "the browser keeps failing; showing the out of order screen";
    EXPECT_EQ(Lines(ReadText(dir / "log")), std::vector<std::string>{"-t vandrel-kiosk-session -- " + line});
    EXPECT_NE(ReadText(dir / "stderr").find("vandrel-kiosk-session: " + line), std::string::npos);
    EXPECT_EQ(Lines(ReadText(dir / "events")),
              (std::vector<std::string>{"pause 1", "pause 2", "pause 4", "pause 8", "pause 16", "pause 32",
                                        "log -t vandrel-kiosk-session -- " + line, "pause 60", "pause 1"}))
        << "up once the pause is at its longest, not before";
}

struct HangCase {
    const char* name;
    // The watchdog's looks (one every 2 s) at which the browser renews its heartbeat.
    std::vector<int> beats;
    // The browser ends by itself at this look; 0: it never does.
    int exitsAtWait;
    bool ignoresTerm;
    std::string environment;
    // The look at which the browser was told to stop, if it was.
    std::vector<std::string> stoppedAt;
    // The session's log lines; "FOLDER" stands for the one naming the test's own instance folder.
    std::vector<std::string> log;
    bool heartbeatIsALink = false;
    // The instance folder is a link to a folder elsewhere, which the browser refuses.
    bool folderIsALink = false;
};

class KioskWatchdogTest : public KioskSessionFixture, public ::testing::WithParamInterface<HangCase> {};

TEST_P(KioskWatchdogTest, EndsABrowserWhoseHeartbeatStopsAndStartsItAgain) {
    const HangCase& c = GetParam();
    std::string beats;
    for (int wait : c.beats) beats += std::to_string(wait) + "\n";
    WriteText(dir / "beats", beats);
    // A heartbeat left by an earlier run counts for nothing.
    WriteText(Instance() + "/heartbeat", "");
    if (c.heartbeatIsALink) {
        WriteText(dir / "elsewhere", "");
        std::remove((Instance() + "/heartbeat").c_str());
        ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (Instance() + "/heartbeat").c_str()), 0);
    }
    if (c.folderIsALink) {
        mkdir((dir / "elsewhere-folder").c_str(), 0700);
        std::remove((Instance() + "/heartbeat").c_str());
        rmdir(Instance().c_str());
        ASSERT_EQ(symlink((dir / "elsewhere-folder").c_str(), Instance().c_str()), 0);
    }
    WriteText(dir / "stopped", "");
    int status = Run("echo run >> \"$d/runs\"\n"
                     "if [ $(wc -l < \"$d/runs\") -gt 1 ]; then kill -TERM $PPID; exit 0; fi\n"
                     "trap 'cat \"$d/polls\" >> \"$d/stopped\"; [ -n \"" + std::string(c.ignoresTerm ? "1" : "") +
                     "\" ] || exit 143' TERM\n"
                     // Gives up after a while, so that a session without a watchdog fails the test.
                     "i=0\n"
                     "while [ $i -lt 1000 ]; do\n"
                     "  sleep 0.01\n"
                     "  i=$((i + 1))\n"
                     "  if [ " + std::to_string(c.exitsAtWait) + " -gt 0 ] && [ $(cat \"$d/polls\") -ge " +
                     std::to_string(c.exitsAtWait) + " ]; then exit 0; fi\n"
                     "done\n",
                     c.environment);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Lines(ReadText(dir / "runs")).size(), 2u) << "started again after the first run ended";
    EXPECT_EQ(Lines(ReadText(dir / "stopped")), c.stoppedAt);
    std::vector<std::string> expected = c.log;
    for (std::string& line : expected)
        if (line == "FOLDER")
            line = "the instance folder " + Instance() + " is not private to this account; the browser is not watched";
    std::vector<std::string> log;
    for (const std::string& line : expected) log.push_back("-t vandrel-kiosk-session -- " + line);
    EXPECT_EQ(Lines(ReadText(dir / "log")), log);
    for (const std::string& line : expected)
        EXPECT_NE(ReadText(dir / "stderr").find("vandrel-kiosk-session: " + line), std::string::npos) << line;
}

const std::string kSilent30 = "the browser has not answered for 30 s; stopping it";

INSTANTIATE_TEST_SUITE_P(
    Hangs, KioskWatchdogTest,
    ::testing::Values(
        HangCase{"SilentForTheLimitAfterItsLastBeatIsStopped", {1, 2, 3}, 0, false, "", {"18"}, {kSilent30}},
        HangCase{"OneThatIgnoresTheStopIsKilled",
                 {1, 2, 3}, 0, true, "", {"18"},
                 {kSilent30, "the browser did not stop; killing it"}},
        HangCase{"OneThatNeverBeatsIsStoppedAfterTheLimitFromItsStart", {}, 0, false, "", {"15"}, {kSilent30}},
        HangCase{"BusyForTwentyEightSecondsBetweenBeatsIsLeftAlone", {1, 16, 31, 46}, 50, false, "", {}, {}},
        HangCase{"TheLimitComesFromTheEnvironment", {1}, 0, false, "VANDREL_KIOSK_HANG_LIMIT=6", {"4"},
                 {"the browser has not answered for 6 s; stopping it"}},
        HangCase{"ALimitThatIsNotAPositiveNumberIsThirtySeconds", {}, 0, false, "VANDREL_KIOSK_HANG_LIMIT=0",
                 {"15"}, {kSilent30}},
        HangCase{"BeatsThroughALinkedHeartbeatCountForNothing", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                 0, false, "", {"15"}, {kSilent30}, true},
        // Stopping it every 30 s would only take each customer's pages away.
        HangCase{"ABrowserWithoutAUsableFolderIsNotWatched", {}, 40, false, "", {}, {"FOLDER"}, false, true}),
    [](const ::testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });

}  // namespace
