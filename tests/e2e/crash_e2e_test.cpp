#include <signal.h>

#include <cstdio>
#include <set>

#include "tests/e2e/browser_fixture.h"
#include "tests/e2e/web_processes.h"

namespace e2e {
namespace {

constexpr unsigned kGreenPage = 0x00c853;
constexpr unsigned kBluePage = 0x2962ff;
constexpr unsigned kRedPage = 0xd50000;
// The theme's accent: the first button of the browser's own pages.
constexpr unsigned kAccent = 0xe11d2e;

std::string Page(const char* title, const char* colour, const char* script = "") {
    return std::string("<!doctype html><meta charset='utf-8'><title>") + title +
           "</title><body style='margin:0;height:100vh;background:" + colour + "'><script>" + script + "</script>";
}

// The middle of the pixels of the colour inside the page area, if any.
std::optional<std::pair<int, int>> CentreOf(const Screenshot& shot, unsigned colour) {
    long sumX = 0, sumY = 0, count = 0;
    for (int y = 140; y < shot.height; y += 2)
        for (int x = 0; x < shot.width; x += 2)
            if (shot.Has(x, y, colour, 10)) sumX += x, sumY += y, ++count;
    if (count < 20) return std::nullopt;
    return std::make_pair(static_cast<int>(sumX / count), static_cast<int>(sumY / count));
}

// Below the strip, the toolbar and the default-browser banner.
// A page whose web process dies each time it loads: the test kills it as soon as the page
// reports itself loaded, the way a page that crashes its process would end.
class CrashE2eTest : public BrowserE2eTest {
protected:
    void AddSitePages() override {
        site_.Get("/other.html", [this](const httplib::Request&, httplib::Response& res) {
            ++otherHits_;
            res.set_content(Page("Other", "#00c853"), "text/html");
        });
        site_.Get("/crash.html", [this](const httplib::Request&, httplib::Response& res) {
            ++crashHits_;
            // Every load asks the site, so that each one is counted.
            res.set_header("Cache-Control", "no-store");
            if (crashing_)
                res.set_content(Page("Crashing", "#2962ff", "fetch('/loaded')"), "text/html");
            else
                res.set_content(Page("Recovered", "#d50000"), "text/html");
        });
        // Asks the site every half second whether to die, long after it loaded.
        site_.Get("/timer.html", [this](const httplib::Request&, httplib::Response& res) {
            ++timerHits_;
            res.set_header("Cache-Control", "no-store");
            res.set_content(Page("Timer", "#2962ff", "setInterval(function () { fetch('/loaded'); }, 500)"),
                            "text/html");
        });
        site_.Get("/loaded", [this](const httplib::Request&, httplib::Response& res) {
            if (crashing_)
                for (pid_t pid : WebProcessesOf(browserPid_))
                    if (!spared_.count(pid) && ::kill(pid, SIGKILL) == 0) ++kills_;
            res.set_content("", "text/plain");
        });
    }

    std::atomic<int> otherHits_{0};
    std::atomic<int> crashHits_{0};
    std::atomic<int> kills_{0};
    std::atomic<int> timerHits_{0};
    std::atomic<bool> crashing_{true};
    std::atomic<pid_t> browserPid_{0};
    // The web processes of the browser's other views, which must live on; set before the
    // crashing page opens.
    std::set<pid_t> spared_;
};

TEST_F(CrashE2eTest, APageThatDiesOnEveryLoadEndsOnTheStoppedPageAndTryAgainLoadsItAgain) {
    auto browser = Start({SiteUrl("/other.html")});
    browserPid_ = browser->pid();
    ASSERT_TRUE(WaitForPageColour(kGreenPage, 30s)) << LogText();
    std::this_thread::sleep_for(1s);
    const std::vector<pid_t> before = WebProcessesOf(browser->pid());
    ASSERT_FALSE(before.empty());
    spared_.insert(before.begin(), before.end());

    Keys("ctrl+t");
    ASSERT_TRUE(WaitForStartPage());
    Keys("ctrl+l");
    Type(SiteUrl("/crash.html"));
    Keys("Return");
    ASSERT_TRUE(WaitFor([&] { return LogText().find("Page stopped working") != std::string::npos; }, 40s))
        << "loads " << crashHits_ << ", kills " << kills_ << "\n" << LogText();
    const std::string log = LogText();
    EXPECT_NE(log.find("Page stopped working after 3 failures in 30 s: " + SiteUrl("/crash.html")), std::string::npos)
        << log;
    EXPECT_EQ(crashHits_, 3);
    EXPECT_GE(kills_, 3);

    // The stopped page: the theme's background around a card, its first button in the
    // accent colour.
    Screenshot stopped;
    ASSERT_TRUE(WaitFor([&] {
        stopped = TakeScreenshot(x_->display());
        return stopped.Has(100, 300, kStartPage) && CentreOf(stopped, kAccent).has_value();
    }, 15s));
    KeepScreenshot(stopped, "crash-1-stopped");
    EXPECT_FALSE(stopped.Has(640, 600, kBluePage));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(crashHits_, 3) << "reloaded after giving up";

    // The other tab and its process are as they were.
    for (pid_t pid : before) EXPECT_EQ(::kill(pid, 0), 0) << pid;
    EXPECT_EQ(otherHits_, 1);

    crashing_ = false;
    const auto button = CentreOf(stopped, kAccent);
    ASSERT_TRUE(button.has_value());
    Xdo({"mousemove", std::to_string(button->first), std::to_string(button->second), "click", "1"});
    EXPECT_TRUE(WaitFor([&] { return crashHits_ == 4; }, 10s)) << crashHits_;
    ASSERT_TRUE(WaitForPageColour(kRedPage)) << LogText();
    KeepScreenshot(TakeScreenshot(x_->display()), "crash-2-tried-again");

    Keys("ctrl+Tab");
    ASSERT_TRUE(WaitForPageColour(kGreenPage));
    EXPECT_EQ(otherHits_, 1);
    EXPECT_TRUE(browser->Running());
    if (HasFailure()) std::printf("log:\n%s\n", LogText().c_str());
}

TEST_F(CrashE2eTest, APageInABackgroundTabThatDiesOnATimerStopsThereAndLeavesTheShownTabAlone) {
    crashing_ = false;
    auto browser = Start({SiteUrl("/other.html")});
    browserPid_ = browser->pid();
    ASSERT_TRUE(WaitForPageColour(kGreenPage, 30s)) << LogText();
    std::this_thread::sleep_for(1s);
    const std::vector<pid_t> before = WebProcessesOf(browser->pid());
    spared_.insert(before.begin(), before.end());
    Keys("ctrl+t");
    ASSERT_TRUE(WaitForStartPage());
    Keys("ctrl+l");
    Type(SiteUrl("/timer.html"));
    Keys("Return");
    ASSERT_TRUE(WaitForPageColour(kBluePage));
    Keys("ctrl+Tab");
    ASSERT_TRUE(WaitForPageColour(kGreenPage));

    crashing_ = true;
    ASSERT_TRUE(WaitFor([&] { return LogText().find("Page stopped working") != std::string::npos; }, 40s))
        << "loads " << timerHits_ << ", kills " << kills_ << "\n" << LogText();
    EXPECT_NE(LogText().find("Page stopped working after 3 failures in 30 s: " + SiteUrl("/timer.html")),
              std::string::npos);
    EXPECT_EQ(timerHits_, 3);
    // The customer's tab never moved.
    const Screenshot shown = TakeScreenshot(x_->display());
    EXPECT_TRUE(shown.Has(640, 600, kGreenPage));
    EXPECT_TRUE(shown.Has(100, 300, kGreenPage));
    EXPECT_EQ(otherHits_, 1);
    for (pid_t pid : before) EXPECT_EQ(::kill(pid, 0), 0) << pid;

    Keys("ctrl+Tab");
    Screenshot stopped;
    EXPECT_TRUE(WaitFor([&] {
        stopped = TakeScreenshot(x_->display());
        return stopped.Has(100, 300, kStartPage) && CentreOf(stopped, kAccent).has_value();
    }, 15s));
    KeepScreenshot(stopped, "crash-3-background-stopped");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(timerHits_, 3);
    EXPECT_TRUE(browser->Running());
    if (HasFailure()) std::printf("log:\n%s\n", LogText().c_str());
}

}  // namespace
}  // namespace e2e
