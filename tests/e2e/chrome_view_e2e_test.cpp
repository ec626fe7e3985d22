/*
 * Runs the whole browser on a test X display against a local site of solid-colour pages and judges
 * it by screenshots of the top 84 rows. Dropping a link and a file on the tab strip must leave the
 * shown page, the strip and the site untouched. The test then kills the browser's web processes
 * one by one until the log reports the chrome page's process failure, times how long the strip
 * takes to look as before, and checks that the address field still navigates.
 */
#include <signal.h>

#include <cstdio>
#include <fstream>

#include "tests/e2e/browser_fixture.h"
#include "tests/e2e/web_processes.h"

namespace e2e {
namespace {

using testing_support::ReadText;

// Each value matches the background the site gives the page of that name, so screenshots can be
// searched for it.
constexpr unsigned kGreenPage = 0x00c853;
constexpr unsigned kBluePage = 0x2962ff;
constexpr unsigned kRedPage = 0xd50000;
// The strip and toolbar rows, above every page.
constexpr int kChromeRows = 84;

// A page whose body fills the viewport with one colour, leaving nothing else for a screenshot to
// pick up.
std::string Page(const char* title, const char* colour) {
    return std::string("<!doctype html><meta charset='utf-8'><title>") + title +
           "</title><body style='margin:0;height:100vh;background:" + colour + "'>";
}

// How many pixels of the chrome rows differ between two screenshots.
int ChromeDifference(const Screenshot& a, const Screenshot& b) {
    // Screenshots of different sizes cannot be compared pixel by pixel and give -1.
    if (a.width != b.width || a.rgb.size() != b.rgb.size()) return -1;
    int differing = 0;
    for (int y = 0; y < kChromeRows; ++y)
        for (int x = 0; x < a.width; ++x) {
            // Three bytes per pixel, row by row: pixel (2, 1) at width 1280 starts at (1·1280 +
            // 2)·3 = 3846.
            const size_t at = (static_cast<size_t>(y) * a.width + x) * 3;
            for (int c = 0; c < 3; ++c)
                if (std::abs(a.rgb[at + c] - b.rgb[at + c]) > 24) {
                    // A channel that moved by more than 24 counts the pixel once. The break stops
                    // a pixel from counting up to three times.
                    ++differing;
                    break;
                }
        }
    return differing;
}

// The chrome view keeps its own page whatever a customer drops on it, and comes back with
// the strip as it was when its web process is killed.
class ChromeViewE2eTest : public BrowserE2eTest {
protected:
    void AddSitePages() override {
        site_.Get("/red.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Page("Red page", "#d50000"), "text/html");
        });
        site_.Get("/green.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Page("Green page", "#00c853"), "text/html");
        });
        site_.Get("/dropped.html", [this](const httplib::Request&, httplib::Response& res) {
            ++droppedHits_;
            res.set_content(Page("Dropped", "#2962ff"), "text/html");
        });
        site_.Get("/typed.html", [this](const httplib::Request&, httplib::Response& res) {
            ++typedHits_;
            res.set_content(Page("Typed", "#2962ff"), "text/html");
        });
    }

    // Atomic because the site's handlers increment them while the test thread reads them.
    std::atomic<int> droppedHits_{0};
    std::atomic<int> typedHits_{0};
};

TEST_F(ChromeViewE2eTest, DropsLeaveTheStripAndAKilledChromePageComesBackWithTheTabs) {
    const std::filesystem::path file = dir_ / "dropped-file.html";
    testing_support::WriteText(file, Page("Dropped file", "#2962ff"));
    auto browser = Start({SiteUrl("/red.html"), SiteUrl("/green.html")});
    // The green page is the last of the two start URLs, and it is what the window shows.
    ASSERT_TRUE(WaitForPageColour(kGreenPage, 30s)) << LogText();
    std::this_thread::sleep_for(1500ms);
    const Screenshot before = TakeScreenshot(x_->display());
    KeepScreenshot(before, "1-before");

    struct Drop {
        const char* name;
        std::string kind;
        std::string value;
    };
    // A link to a counted site page and a local file are both dropped on the strip.
    const Drop drops[] = {{"a link", "--uri", SiteUrl("/dropped.html")}, {"a file", "--file", file.string()}};
    for (const Drop& drop : drops) {
        SCOPED_TRACE(drop.name);
        DropOnStrip(drop.kind, drop.value);
        const Screenshot after = TakeScreenshot(x_->display());
        KeepScreenshot(after, std::string("2-dropped-") + (drop.kind == "--uri" ? "link" : "file"));
        // A zero count shows the dropped link was never fetched by any view.
        EXPECT_EQ(droppedHits_, 0);
        EXPECT_TRUE(after.Has(640, 600, kGreenPage));
        EXPECT_FALSE(after.Has(640, 30, kBluePage));
        // Fewer than 40 changed pixels in the chrome rows allows for small redraws but not a
        // different strip.
        EXPECT_LT(ChromeDifference(before, after), 40);
    }
    EXPECT_EQ(LogText().find("Chrome page ProcessFailed"), std::string::npos);

    // The chrome page's process is the first the browser started; whichever process it
    // shares, it is killed until the chrome page says so.
    const std::vector<pid_t> processes = WebProcessesOf(browser->pid());
    ASSERT_FALSE(processes.empty());
    // Reset before each kill, so the time measured below starts at the kill that took down the
    // chrome page.
    auto killed = std::chrono::steady_clock::now();
    for (pid_t pid : processes) {
        killed = std::chrono::steady_clock::now();
        ::kill(pid, SIGKILL);
        std::printf("killed web process %d of %zu\n", static_cast<int>(pid), processes.size());
        // Each process gets 3 s to show up as the chrome page's failure. A kind=1 entry stops the
        // loop, leaving the remaining processes alive.
        if (WaitFor([&] { return LogText().find("Chrome page ProcessFailed kind=1") != std::string::npos; }, 3s)) break;
    }
    ASSERT_NE(LogText().find("Chrome page ProcessFailed kind=1"), std::string::npos) << LogText();
    Screenshot back;
    ASSERT_TRUE(WaitFor([&] {
        back = TakeScreenshot(x_->display());
        return ChromeDifference(before, back) < 40;
    }, 10s));
    const auto restored = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    std::printf("chrome strip back after the kill: %lld ms\n", static_cast<long long>(restored.count()));
    // Stores the recovery time in the test's output properties, next to the printed line.
    RecordProperty("chrome_back_after_kill_ms", static_cast<int>(restored.count()));
    KeepScreenshot(back, "3-back");

    // Usable: the address field takes a typed address to the active tab, and the strip
    // shows it.
    Keys("ctrl+l");
    Type(SiteUrl("/typed.html"));
    Keys("Return");
    EXPECT_TRUE(WaitFor([&] { return typedHits_ > 0; }, 10s));
    std::this_thread::sleep_for(1s);
    const Screenshot typed = TakeScreenshot(x_->display());
    KeepScreenshot(typed, "4-typed");
    // A new title and address must change the chrome rows by more than 40 pixels, so the restored
    // strip still follows the tabs.
    EXPECT_GT(ChromeDifference(back, typed), 40);
    EXPECT_TRUE(browser->Running());
    if (HasFailure()) std::printf("log:\n%s\n", LogText().c_str());
}

}  // namespace
}  // namespace e2e
