#include <signal.h>

#include "tests/e2e/browser_fixture.h"

namespace e2e {
namespace {

using testing_support::ReadText;

constexpr unsigned kRedPage = 0xd50000;
constexpr unsigned kYellowPage = 0xffd600;
constexpr unsigned kBluePage = 0x2962ff;

std::string Page(const char* title, const char* colour, const char* body = "") {
    return std::string("<!doctype html><meta charset='utf-8'><title>") + title +
           "</title><body style='margin:0;height:100vh;background:" + colour + "'>" + body;
}

// A person at the keyboard and mouse of the browser, on a site of a few pages.
class WindowE2eTest : public BrowserE2eTest {
protected:
    void AddSitePages() override {
        site_.Get("/red.html", [this](const httplib::Request&, httplib::Response& res) {
            ++redHits_;
            res.set_content(Page("Red page", "#d50000"), "text/html");
        });
        site_.Get("/opener.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Page("Opener", "#ffd600",
                                 "<script>document.body.onclick=()=>window.open('/closer.html')</script>"),
                            "text/html");
        });
        site_.Get("/closer.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Page("Closer", "#2962ff", "<script>setTimeout(()=>window.close(),2500)</script>"),
                            "text/html");
        });
        site_.Get("/report", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", "attachment; filename=\"report.txt\"");
            res.set_content("quarterly figures\n", "application/octet-stream");
        });
    }

    std::atomic<int> redHits_{0};
};

TEST_F(WindowE2eTest, KeyboardOpensAPageSwitchesAndClosesTabs) {
    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage());
    Keys("ctrl+l");
    Type(SiteUrl("/red.html"));
    Keys("Return");
    EXPECT_TRUE(WaitFor([&] { return redHits_ > 0; }, 15s));
    ASSERT_TRUE(WaitForPageColour(kRedPage));

    Keys("ctrl+t");
    ASSERT_TRUE(WaitForPageColour(kStartPage));
    Keys("ctrl+Tab");
    ASSERT_TRUE(WaitForPageColour(kRedPage));
    Keys("ctrl+w");
    ASSERT_TRUE(WaitForPageColour(kStartPage));
    EXPECT_EQ(redHits_, 1);
    EXPECT_TRUE(browser->Running());
}

TEST_F(WindowE2eTest, APopupOpensAsATabAndItsWindowCloseClosesIt) {
    auto browser = Start({SiteUrl("/opener.html")});
    ASSERT_TRUE(WaitForPageColour(kYellowPage, 30s));
    Xdo({"mousemove", "640", "500", "click", "1"});
    ASSERT_TRUE(WaitForPageColour(kBluePage));
    ASSERT_TRUE(WaitForPageColour(kYellowPage));
    EXPECT_TRUE(browser->Running());
}

TEST_F(WindowE2eTest, ADownloadLandsInTheFolderUnderAFreeName) {
    const std::filesystem::path folder = dir_ / "downloads";
    std::filesystem::create_directories(folder);
    testing_support::WriteText(folder / "report.txt", "older file\n");
    WriteSettings(R"({"download_path":")" + folder.string() + R"("})");
    auto browser = Start({SiteUrl("/report")});
    EXPECT_TRUE(WaitFor([&] { return ReadText(folder / "report (1).txt") == "quarterly figures\n"; }, 30s))
        << LogText();
    EXPECT_EQ(ReadText(folder / "report.txt"), "older file\n");
    EXPECT_TRUE(browser->Running());
}

}  // namespace
}  // namespace e2e
