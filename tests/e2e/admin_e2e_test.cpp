#include <nlohmann/json.hpp>

#include "tests/e2e/browser_fixture.h"

namespace e2e {
namespace {

constexpr const char* kPassword = "op3n-sesame";
constexpr unsigned kAccent = 0xe11d2e;
constexpr unsigned kSurface = 0x0f1116;

// An operator at the keyboard of the running browser, with a customer's tab open on a
// site that keeps fetching from its own host.
class AdminE2eTest : public BrowserE2eTest {
protected:
    void AddSitePages() override {
        BrowserE2eTest::AddSitePages();
        site_.Get("/ticker.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!doctype html><body style='margin:0;background:#00c853'><script>"
                            "let n=0;setInterval(()=>{const i=new Image();i.src='/mark/tick'+(n++);},200);"
                            "</script>",
                            "text/html");
        });
    }
    size_t Ticks() {
        std::lock_guard<std::mutex> lock(marksLock_);
        return marks_.size();
    }
};

TEST_F(AdminE2eTest, OperatorSignsInAndBlocksTheOpenSiteFromThePanel) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the private hosts file (run as root)";
    testing_support::WriteText(dir_ / "extra-hosts", "127.0.0.1 shop.test\n");
    WriteSettings(std::string(R"({"ui_language":"en","admin_password":")") + kPassword + "\"}");
    auto browser = Start({"http://shop.test:" + std::to_string(sitePort_) + "/ticker.html"});
    ASSERT_TRUE(WaitFor([&] { return Ticks() > 3; }, 30s)) << LogText();

    Keys("ctrl+shift+a");
    // The sign-in card stands in the middle of the panel, its button in the accent colour.
    ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(480, 492, kAccent); }, 20s));
    // Without a window manager the keys go to the window under the pointer.
    Xdo({"mousemove", "640", "400"});
    Type(kPassword);
    Keys("Return");
    // Signed in, the section list fills the panel's side with the surface colour.
    ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(200, 600, kSurface); }, 20s));
    Keys("Down");
    Keys("Return");
    Keys("Tab");
    Type("http://www.Shop.test/cart");
    Keys("Return");
    Keys("ctrl+s");
    ASSERT_TRUE(WaitFor(
        [&] {
            std::string file = testing_support::ReadText(DataDir() + "/settings.json");
            return file.find("\"shop.test\"") != std::string::npos;
        },
        15s))
        << testing_support::ReadText(DataDir() + "/settings.json");

    // Requests already on their way may land; none is let through afterwards.
    std::this_thread::sleep_for(1500ms);
    const size_t after = Ticks();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Ticks(), after);
    EXPECT_TRUE(browser->Running());
}

TEST_F(AdminE2eTest, APasswordFromTheManagedSettingsOpensThePanel) {
    std::filesystem::create_directories(dir_ / "managed");
    // Made as an operator makes it, and pushed as the café's managed settings.
    Process hash({"/bin/sh", "-c", std::string("printf '%s\\n' ") + kPassword + " | \"$0\" password hash", VANDREL_CTL_EXE},
                 {{"PATH", "/usr/bin:/bin"}}, dir_ / "managed/50-password.json");
    ASSERT_EQ(hash.WaitExit(30s), 0) << testing_support::ReadText(dir_ / "managed/50-password.json");
    WriteSettings(R"({"ui_language":"en"})");
    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage()) << LogText();

    Keys("ctrl+shift+a");
    ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(480, 492, kAccent); }, 20s));
    Xdo({"mousemove", "640", "400"});
    Type(kPassword);
    Keys("Return");
    EXPECT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(200, 600, kSurface); }, 20s)) << LogText();
    // The managed hash is never copied into the machine's own file: removing the managed file
    // gives the machine its own password back.
    const std::string managedHash =
        nlohmann::json::parse(testing_support::ReadText(dir_ / "managed/50-password.json"))["admin_password_hash"];
    EXPECT_EQ(testing_support::ReadText(DataDir() + "/settings.json").find(managedHash), std::string::npos);
}

}  // namespace
}  // namespace e2e
