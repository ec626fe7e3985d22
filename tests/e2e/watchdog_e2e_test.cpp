#include <signal.h>
#include <sys/stat.h>

#include <sstream>

#include "tests/e2e/browser_fixture.h"

namespace e2e {
namespace {

using testing_support::ReadText;
using testing_support::WriteText;

constexpr int kLimitSeconds = 6;
const std::string kStopped = "the browser has not answered for 6 s; stopping it";
const std::string kKilled = "the browser did not stop; killing it";

// The real browser under the real kiosk session script, with the watchdog's limit cut to
// a few seconds. The session's own tools that would change the shared test display or
// write to the system log are stand-ins that note what they were asked.
class KioskWatchdogE2eTest : public BrowserE2eTest {
protected:
    void SetUp() override {
        BrowserE2eTest::SetUp();
        std::filesystem::create_directories(dir_ / "bin");
        WriteText(dir_ / "session-log", "");
        Tool("xset", "");
        Tool("setxkbmap", "");
        Tool("logger", "shift 3; echo \"$*\" >> '" + (dir_ / "session-log") + "'\n");
        // The first run stops its UI thread; the runs after it are healthy.
        Tool("browser",
             "echo $$ >> '" + (dir_ / "browser-pids") + "'\n"
             "if [ ! -e '" + (dir_ / "hung-once") + "' ]; then\n"
             "  : > '" + (dir_ / "hung-once") + "'\n"
             "  exec '" + SourceDir() + "/tests/e2e/private-run.sh' '" + dir_.path() + "' '" + BrowserExe() +
                 "' --hang-ui-for-tests\n"
             "fi\n"
             "exec '" + SourceDir() + "/tests/e2e/private-run.sh' '" + dir_.path() + "' '" + BrowserExe() + "'\n");
    }

    void Tool(const std::string& name, const std::string& body) {
        WriteText(dir_ / ("bin/" + name), "#!/bin/sh\n" + body);
        ASSERT_EQ(::chmod((dir_ / ("bin/" + name)).c_str(), 0755), 0);
    }

    std::unique_ptr<Process> StartSession() {
        auto environment = Environment();
        environment["PATH"] = dir_ / "bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
        environment["VANDREL_KIOSK_BROWSER"] = dir_ / "bin/browser";
        environment["VANDREL_KIOSK_HANG_LIMIT"] = std::to_string(kLimitSeconds);
        return std::make_unique<Process>(std::vector<std::string>{"/bin/sh", SourceDir() + "/package/vandrel-kiosk-session"},
                                         environment, dir_ / "session-output.txt");
    }

    std::vector<std::string> SessionLog() const {
        std::vector<std::string> lines;
        std::istringstream text(ReadText(dir_ / "session-log"));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // The browsers the session started, ended before the test's folder goes.
    void EndSession(Process& session) {
        session.Signal(SIGTERM);
        EXPECT_EQ(session.WaitExit(10s), 0);
        std::istringstream pids(ReadText(dir_ / "browser-pids"));
        for (pid_t pid; pids >> pid;)
            EXPECT_TRUE(WaitFor([pid] { return ::kill(pid, 0) != 0; }, 20s)) << "browser " << pid << " left behind";
    }

    struct timespec HeartbeatTime() const {
        struct stat st {};
        ::stat((dir_ / "run/vandrel-browser/heartbeat").c_str(), &st);
        return st.st_mtim;
    }
    bool HeartbeatRenewedWithin(std::chrono::milliseconds limit) const {
        const struct timespec before = HeartbeatTime();
        return WaitFor([&] {
            const struct timespec now = HeartbeatTime();
            return now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec;
        }, limit);
    }
};

TEST_F(KioskWatchdogE2eTest, AHungBrowserIsStoppedKilledAndStartedAgainAndASecondStartCannotHangIt) {
    auto session = StartSession();
    ASSERT_TRUE(WaitFor([&] { return LogText().find("Stopping the UI thread for a test") != std::string::npos; }, 60s))
        << ReadText(dir_ / "session-output.txt");

    // Its loop no longer turns, so the stop request it would handle there goes unanswered.
    ASSERT_TRUE(WaitFor([&] { return SessionLog().size() >= 2; }, 40s)) << ReadText(dir_ / "session-output.txt");
    EXPECT_EQ(SessionLog(), (std::vector<std::string>{kStopped, kKilled}));

    ASSERT_TRUE(WaitFor([&] { return StartLines() == 2; }, 30s));
    ASSERT_TRUE(WaitForStartPage(60s));
    ASSERT_TRUE(HeartbeatRenewedWithin(5s));

    // The switch handed over by a second start must not reach the running browser.
    auto second = Start({"--hang-ui-for-tests"});
    EXPECT_EQ(second->WaitExit(20s), 0);
    std::this_thread::sleep_for(std::chrono::seconds(kLimitSeconds * 2));
    EXPECT_TRUE(HeartbeatRenewedWithin(5s));
    EXPECT_EQ(SessionLog().size(), 2u) << "the healthy browser was stopped";
    EXPECT_EQ(StartLines(), 2);
    EXPECT_EQ(LogText().find("Stopping the UI thread for a test"), LogText().rfind("Stopping the UI thread for a test"));

    EndSession(*session);
}

// The screen the session puts up while the browser keeps failing: plain, over the whole
// display, in the machine's language, with no hold on what the browser needs to start.
TEST_F(KioskWatchdogE2eTest, TheOutOfOrderScreenCoversTheDisplayLetsTheBrowserStartAboveItAndEndsOnAStop) {
    constexpr unsigned kNoticeBackground = 0x07080b;
    constexpr unsigned kHeading = 0xe8eaf0;
    WriteSettings(R"({"ui_language": "en"})");
    auto screen = Start({"--out-of-order"});
    ASSERT_TRUE(WaitFor([&] {
        const Screenshot shot = TakeScreenshot(x_->display());
        return shot.Has(2, 2, kNoticeBackground) && shot.Has(1277, 797, kNoticeBackground) &&
               shot.Has(640, 200, kNoticeBackground) && shot.RowHas(376, 380, 900, kHeading, 12);
    }, 20s)) << ReadText(dir_ / "browser-output.txt");
    KeepScreenshot(TakeScreenshot(x_->display()), "out-of-order");
    EXPECT_EQ(StartLines(), 0) << "the screen starts no browser";

    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage(60s)) << "a browser started while the screen is up runs above it";
    EXPECT_EQ(StartLines(), 1);

    screen->Signal(SIGTERM);
    EXPECT_EQ(screen->WaitExit(10s), 0);
    EXPECT_TRUE(browser->Running());
    browser->Signal(SIGTERM);
    EXPECT_EQ(browser->WaitExit(20s), 0);
}

}  // namespace
}  // namespace e2e
