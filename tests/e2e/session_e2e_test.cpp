#include <signal.h>
#include <sys/stat.h>

#include "app/hand_off.h"
#include "tests/e2e/browser_fixture.h"
#include "tests/e2e/session_site.h"

namespace e2e {

XServer* BrowserE2eTest::x_ = nullptr;

namespace {

using testing_support::ReadText;

constexpr const char* kShopHost = "shop.session.test";
constexpr const char* kSecureHost = "localhost";
constexpr const char* kFileText = "the customer's own file\n";
constexpr const char* kOperatorFile = "operator-notes.txt";
constexpr const char* kCopiedText = "a customer secret 4471";
constexpr const char* kAdminPassword = "op3n-sesame";
constexpr unsigned kPanelAccent = 0xe11d2e;
constexpr unsigned kPanelSurface = 0x0f1116;

// One customer on a site that stores something in every place it can, then the next
// customer, who must find none of it.
class SessionE2eTest : public BrowserE2eTest {
protected:
    void SetUp() override {
        testing_support::WriteText(dir_ / "extra-hosts", std::string("127.0.0.1 ") + kShopHost + "\n");
        BrowserE2eTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs the private hosts file (run as root)";
        std::filesystem::create_directories(dir_ / "downloads");
        testing_support::WriteText(dir_ / ("downloads/" + std::string(kOperatorFile)), "the operator's\n");
    }
    void AddSitePages() override { shop_.AddPages(site_); }

    std::string Url(const std::string& host, const std::string& path) const {
        return "http://" + host + ":" + std::to_string(sitePort_) + path;
    }
    std::string DownloadedFile() const { return ReadText(dir_ / "downloads/customer-file.txt"); }
    void WriteSessionSettings(const std::string& members) {
        WriteSettings(R"({"download_path":")" + (dir_ / "downloads") + "\"" +
                      (members.empty() ? "" : "," + members) + "}");
    }

    // The first customer: the shop on a named host keeps a cookie, local and session
    // storage and IndexedDB, opens a second tab on a secure origin that adds Cache Storage
    // and a service worker, and a file is downloaded there.
    std::unique_ptr<Process> StartCustomer(const std::string& settings = "") {
        WriteSessionSettings(settings);
        auto browser = Start({Url(kShopHost, "/set.html")});
        EXPECT_TRUE(WaitFor([&] { return shop_.Stored(kShopHost); }, 30s)) << LogText();
        EXPECT_TRUE(WaitForPageColour(SessionSite::kSetPage));
        Xdo({"mousemove", "640", "500", "click", "1"});
        EXPECT_TRUE(WaitFor([&] { return shop_.Stored(kSecureHost); }, 30s)) << LogText();
        EXPECT_TRUE(WaitFor([&] { return DownloadedFile() == kFileText; }, 30s));
        EXPECT_TRUE(WaitFor([&] { return TabsInStrip(TakeScreenshot(x_->display())) == 2; }, 5s));
        for (const char* host : {kShopHost, kSecureHost})
            EXPECT_EQ(shop_.Report(host)["setFailed"], "") << host;
        return browser;
    }

    // The customer's story beyond the site's stores and the download (StartCustomer), as
    // steps: each one something a customer does in the running browser, and each probe
    // something the next customer must not find. Actions run in order after StartCustomer;
    // the admin panel's come last, because keys go to the window under the pointer.
public:
    using Action = void (SessionE2eTest::*)();
    void Play(const std::vector<Action>& steps) {
        for (Action step : steps) {
            (this->*step)();
            if (HasFatalFailure()) return;
        }
    }

    void GoTo(const std::string& address) {
        Keys("ctrl+l");
        Type(address);
        Keys("Return");
    }

    void ReadsAPrivatePage() {
        GoTo(Url(kShopHost, "/private.html"));
        ASSERT_TRUE(WaitForPageColour(SessionSite::kPrivatePage, 20s));
        EXPECT_EQ(shop_.PrivateHits(), 1);
    }
    // Signs in to a page behind HTTP authentication, in the engine's own sign-in dialog,
    // without asking for anything to be remembered.
    void SignsInToAnAccount() {
        GoTo(Url(kShopHost, "/account.html"));
        ASSERT_TRUE(WaitFor([&] { return shop_.SignInsAsked() > 0; }, 20s));
        // The dialog opens with its name field focused.
        std::this_thread::sleep_for(1s);
        Type(SessionSite::kAccountName);
        Keys("Tab");
        Type(SessionSite::kAccountPassword);
        Keys("Return");
        ASSERT_TRUE(WaitForPageColour(SessionSite::kAccountPage, 20s));
        EXPECT_EQ(shop_.SignedInHits(), 1);
    }
    // A page that keeps calling home goes full screen, and Escape brings the browser back.
    void GoesFullScreenAndBack() {
        GoTo(Url(kShopHost, "/full.html"));
        ASSERT_TRUE(WaitForPageColour(SessionSite::kFullScreenPage, 20s));
        Xdo({"mousemove", "640", "500", "click", "1"});
        ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(700, 10, SessionSite::kFullScreenPage); },
                            10s));
        Keys("Escape");
        ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(700, 10, kStripColour); }, 10s));
        const int beats = shop_.Beats();
        EXPECT_TRUE(WaitFor([&] { return shop_.Beats() > beats + 3; }, 5s));
    }
    void DropsALinkOnTheStrip() {
        DropOnStrip("--uri", Url(kShopHost, "/dropped.html"));
        EXPECT_EQ(shop_.DroppedHits(), 0);
        EXPECT_EQ(TabsInStrip(TakeScreenshot(x_->display())), 2);
    }
    void CopiesText() {
        Keys("ctrl+l");
        Type(kCopiedText);
        Keys("ctrl+a");
        Keys("ctrl+c");
        EXPECT_TRUE(WaitFor([&] { return Selection("clipboard") == kCopiedText; }, 5s)) << Selection("clipboard");
        EXPECT_EQ(Selection("primary"), kCopiedText);
        Keys("Escape");
    }
    void OpensThePanel() {
        Keys("ctrl+shift+a");
        // Signed in at once with the default password.
        ASSERT_TRUE(WaitFor([&] { return PanelSignedIn(TakeScreenshot(x_->display())); }, 20s));
        EXPECT_TRUE(PanelShown());
    }
    void FailsTheAdminPasswordUntilLocked() {
        Keys("ctrl+shift+a");
        ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(x_->display()).Has(480, 492, kPanelAccent); }, 20s));
        Xdo({"mousemove", "640", "400"});
        const std::string lockout = DataDir() + "/admin-lockout";
        for (int i = 0; i < 5; ++i) {
            Keys("ctrl+a");
            Type("guess" + std::to_string(i));
            Keys("Return");
            // The check is slow by design; the next guess waits for its answer.
            ASSERT_TRUE(WaitFor([&] { return ReadText(lockout).find(i < 4 ? std::to_string(i + 1) + " 0 " : "0 1 ") == 0; },
                                10s))
                << i << ": " << ReadText(lockout);
        }
        struct stat info {};
        ASSERT_EQ(::stat(lockout.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    void FindsEmptyClipboards() {
        EXPECT_EQ(Selection("clipboard"), "");
        EXPECT_EQ(Selection("primary"), "");
    }
    void FindsNoPanel() { EXPECT_FALSE(PanelShown()); }
    // The page that was full screen went with its tab: it calls home no more.
    void FindsTheFullScreenPageSilent() {
        const int beats = shop_.Beats();
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(shop_.Beats(), beats);
    }
    // The account page asks again: the last customer's password is never sent for this one.
    void IsAskedToSignInAgain() {
        const int asked = shop_.SignInsAsked();
        GoTo(Url(kShopHost, "/account.html"));
        ASSERT_TRUE(WaitFor([&] { return shop_.SignInsAsked() > asked; }, 20s));
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(shop_.SignedInHits(), 1);
        Keys("Escape");
    }
    // Typed in again, the private page is asked of its server, not taken from a cache.
    void FindsThePrivatePageUncached() {
        GoTo(Url(kShopHost, "/private.html"));
        ASSERT_TRUE(WaitForPageColour(SessionSite::kPrivatePage, 20s));
        EXPECT_EQ(shop_.PrivateHits(), 2);
    }
    void FindsNoDownloadedFile() {
        EXPECT_FALSE(std::filesystem::exists(dir_ / "downloads/customer-file.txt"));
        EXPECT_EQ(ReadText(dir_ / ("downloads/" + std::string(kOperatorFile))), "the operator's\n");
    }
    // After a restart: the right password is refused while the lock lasts, and signs in
    // once it is over.
    void FindsThePanelStillLocked() {
        // The lock began before the restart and lasts 30 s: this is the longest wait.
        const auto giveUp = std::chrono::steady_clock::now() + 45s;
        Keys("ctrl+shift+a");
        ASSERT_TRUE(WaitFor([&] { return PanelShown(); }, 20s));
        std::this_thread::sleep_for(2s);
        Xdo({"mousemove", "640", "400"});
        auto signIn = [&] {
            Keys("ctrl+a");
            Type(kAdminPassword);
            Keys("Return");
            return WaitFor([&] { return PanelSignedIn(TakeScreenshot(x_->display())); }, 4s);
        };
        EXPECT_FALSE(signIn());
        bool signedIn = false;
        while (!signedIn && std::chrono::steady_clock::now() < giveUp) signedIn = signIn();
        EXPECT_TRUE(signedIn);
    }

    // What a paste would find: xclip's reading of a selection, "" when it holds nothing.
    std::string Selection(const std::string& which) {
        const std::string out = dir_ / ("xclip-" + which + std::to_string(++probeFiles_) + ".txt");
        Process xclip({"xclip", "-o", "-selection", which}, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, out);
        return xclip.WaitExit(10s) == 0 ? ReadText(out) : "";
    }
    // Signed in, the section list runs down the panel's side (the right one in Arabic) in
    // the surface colour.
    static bool PanelSignedIn(const Screenshot& shot) {
        return shot.Has(200, 600, kPanelSurface, 1) || shot.Has(1080, 600, kPanelSurface, 1);
    }
    // The panel's window, by its title in any language. (Searching titles by pattern misses
    // it: its WM_NAME is compound text; the UTF-8 name is what getwindowname reads.)
    bool PanelShown() {
        const std::string out = dir_ / ("windows" + std::to_string(++probeFiles_) + ".txt");
        Process xdotool({"xdotool", "search", "--onlyvisible", "--name", ".", "getwindowname", "%@"},
                        {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, out);
        xdotool.WaitExit(10s);
        return ReadText(out).find("\xe2\x80\x94 Vandrel Browser\n") != std::string::npos;
    }

    // Rows of entry cards in the downloads list, opened with Ctrl+J unless a download
    // already opened it.
    int DownloadEntryRows() {
        constexpr unsigned kPanel = 0x0f1116;
        constexpr unsigned kEntry = 0x171a21;
        auto panelTop = [](const Screenshot& shot) {
            for (int y = 84; y < 300; ++y)
                if (shot.Has(3, y, kPanel, 1)) return y;
            return -1;
        };
        Screenshot shot;
        // A download opens the list itself, and its page may not have drawn it yet: Ctrl+J
        // too early would close it again.
        const bool opened = WaitFor([&] {
            shot = TakeScreenshot(x_->display());
            return panelTop(shot) >= 0;
        }, 2s);
        if (!opened) {
            Keys("ctrl+j");
            EXPECT_TRUE(WaitFor([&] {
                shot = TakeScreenshot(x_->display());
                return panelTop(shot) >= 0;
            }, 5s));
        }
        int rows = 0;
        for (int y = std::max(panelTop(shot), 0); y < shot.height && shot.Has(3, y, kPanel, 1); ++y)
            rows += shot.Has(640, y, kEntry, 1) ? 1 : 0;
        return rows;
    }

    // Tabs drawn in the strip: runs of the active or an inactive tab's colour.
    static int TabsInStrip(const Screenshot& shot) {
        constexpr int kRow = 30;
        constexpr int kNarrowest = 40;
        int tabs = 0, run = 0;
        for (int x = 0; x < shot.width; ++x) {
            const bool tab = shot.Has(x, kRow, 0x111318, 1) || shot.Has(x, kRow, 0x0a0b0f, 1);
            run = tab ? run + 1 : 0;
            if (run == kNarrowest) ++tabs;
        }
        return tabs;
    }

    // The customer's tab shows the start page, and a visit to the site, typed into the
    // address field of that tab, finds nothing: no cookie reaches the server and every
    // store is empty. The tab's history holds the start page and the visits alone, and
    // Ctrl+Tab finds no other tab.
    void ExpectNothingOfTheCustomer() {
        ASSERT_TRUE(WaitForStartPage());
        // The strip is drawn when its page has the new list; it never shows one tab while
        // another is left.
        EXPECT_TRUE(WaitFor([&] { return TabsInStrip(TakeScreenshot(x_->display())) == 1; }, 5s));
        shop_.ClearReports();
        int visits = 0;
        for (const char* host : {kShopHost, kSecureHost}) {
            Keys("ctrl+l");
            Type(Url(host, "/check.html"));
            Keys("Return");
            ++visits;
            ASSERT_TRUE(WaitFor([&] { return !shop_.Report(host).empty(); }, 20s)) << host;
            std::map<std::string, std::string> found = shop_.Report(host);
            EXPECT_EQ(shop_.CookieSeen(host), "") << host;
            for (const char* store : {"cookie", "error"}) EXPECT_EQ(found[store], "") << host << " " << store;
            for (const char* store : {"local", "session", "idb", "caches", "sw"})
                EXPECT_EQ(found[store], "0") << host << " " << store;
            EXPECT_EQ(found["history"], std::to_string(1 + visits)) << host;
        }
        ASSERT_TRUE(WaitForPageColour(SessionSite::kCheckPage));
        Keys("ctrl+Tab");
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(TakeScreenshot(x_->display()).Has(640, 600, SessionSite::kCheckPage));
    }

    // The second start's hand-off that ends the session.
    void ForwardEndSession() {
        auto second = Start({"--end-session"});
        EXPECT_EQ(second->WaitExit(10s), 0);
    }

    SessionSite shop_;
    int probeFiles_ = 0;
};

TEST_F(SessionE2eTest, EndSessionFromASecondStartLeavesTheNextCustomerNothing) {
    auto browser = StartCustomer();
    ASSERT_GT(DownloadEntryRows(), 10);
    Play({&SessionE2eTest::ReadsAPrivatePage, &SessionE2eTest::SignsInToAnAccount, &SessionE2eTest::DropsALinkOnTheStrip,
          &SessionE2eTest::GoesFullScreenAndBack, &SessionE2eTest::CopiesText, &SessionE2eTest::OpensThePanel});
    ForwardEndSession();
    EXPECT_TRUE(WaitFor([&] { return LogText().find("Customer session ended: tabs closed") != std::string::npos; }, 10s));
    ASSERT_TRUE(WaitForStartPage());
    Play({&SessionE2eTest::FindsTheFullScreenPageSilent, &SessionE2eTest::FindsEmptyClipboards,
          &SessionE2eTest::FindsNoPanel});
    EXPECT_EQ(DownloadEntryRows(), 0);
    ExpectNothingOfTheCustomer();
    Play({&SessionE2eTest::FindsThePrivatePageUncached, &SessionE2eTest::FindsNoDownloadedFile,
          &SessionE2eTest::IsAskedToSignInAgain});
    EXPECT_TRUE(browser->Running());
}

TEST_F(SessionE2eTest, AHundredForwardedEndsOfSessionLeaveOneStartPageAndTheBrowserRunning) {
    auto browser = StartCustomer();
    const std::string socket = dir_ / "run/vandrel-browser/instance.sock";
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(app::SendHandoff(socket, "\"--end-session\"")) << i;
    std::printf("100 hand-offs in %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                         std::chrono::steady_clock::now() - started)
                                                                         .count()));
    ExpectNothingOfTheCustomer();
    FindsNoDownloadedFile();
    EXPECT_TRUE(browser->Running());
}

TEST_F(SessionE2eTest, IdleResetAfterAMinuteWithoutInputLeavesTheNextCustomerNothing) {
    auto browser = StartCustomer(R"("idle_reset_minutes":1)");
    ASSERT_GT(DownloadEntryRows(), 10);
    Play({&SessionE2eTest::ReadsAPrivatePage, &SessionE2eTest::SignsInToAnAccount, &SessionE2eTest::CopiesText});
    // The real timer: a check every 30 s, a minute without input.
    ASSERT_TRUE(WaitFor([&] { return LogText().find("  No input for 1 min\r\n") != std::string::npos; }, 120s));
    ASSERT_TRUE(WaitForStartPage());
    Play({&SessionE2eTest::FindsEmptyClipboards});
    EXPECT_EQ(DownloadEntryRows(), 0);
    ExpectNothingOfTheCustomer();
    Play({&SessionE2eTest::FindsThePrivatePageUncached, &SessionE2eTest::FindsNoDownloadedFile,
          &SessionE2eTest::IsAskedToSignInAgain});
    EXPECT_TRUE(browser->Running());
}

// The customer also fails the admin password until the panel locks, and restarts the
// browser: the close clears, and the lock holds in the next start.
TEST_F(SessionE2eTest, CloseWithClearingOnExitLeavesTheNextStartNothing) {
    auto browser = StartCustomer(std::string(R"("clear_data_on_exit":true,"forget_accounts":false,"admin_password":")") +
                                 kAdminPassword + "\"");
    Play({&SessionE2eTest::ReadsAPrivatePage, &SessionE2eTest::SignsInToAnAccount, &SessionE2eTest::CopiesText,
          &SessionE2eTest::FailsTheAdminPasswordUntilLocked});
    browser->Signal(SIGTERM);
    ASSERT_EQ(browser->WaitExit(10s), 0);
    auto next = Start();
    ASSERT_TRUE(WaitForStartPage());
    Play({&SessionE2eTest::FindsEmptyClipboards, &SessionE2eTest::FindsNoPanel});
    ExpectNothingOfTheCustomer();
    Play({&SessionE2eTest::FindsThePrivatePageUncached, &SessionE2eTest::FindsNoDownloadedFile,
          &SessionE2eTest::IsAskedToSignInAgain, &SessionE2eTest::FindsThePanelStillLocked});
}

TEST_F(SessionE2eTest, WithoutForgettingOrClearingTheDataSurvivesAClose) {
    auto browser = StartCustomer(R"("clear_data_on_exit":false,"forget_accounts":false)");
    browser->Signal(SIGTERM);
    ASSERT_EQ(browser->WaitExit(10s), 0);
    auto next = Start();
    ASSERT_TRUE(WaitForStartPage());
    for (const char* host : {kShopHost, kSecureHost}) {
        Keys("ctrl+l");
        Type(Url(host, "/check.html"));
        Keys("Return");
        ASSERT_TRUE(WaitFor([&] { return !shop_.Report(host).empty(); }, 20s)) << host;
        std::map<std::string, std::string> found = shop_.Report(host);
        EXPECT_EQ(shop_.CookieSeen(host), "who=customer1") << host;
        EXPECT_EQ(found["cookie"], "who=customer1") << host;
        for (const char* store : {"local", "idb"}) EXPECT_EQ(found[store], "1") << host << " " << store;
    }
    std::map<std::string, std::string> secure = shop_.Report(kSecureHost);
    EXPECT_EQ(secure["caches"], "1");
    EXPECT_EQ(secure["sw"], "1");
}

TEST_F(SessionE2eTest, ATabPlayingSoundHoldsOffTheIdleReset) {
    WriteSessionSettings(R"("idle_reset_minutes":1)");
    auto browser = Start({Url(kShopHost, "/sound.html")});
    ASSERT_TRUE(WaitForPageColour(SessionSite::kSoundPage, 30s));
    Xdo({"mousemove", "640", "500", "click", "1"});
    ASSERT_TRUE(WaitFor([&] { return shop_.Stored(kShopHost); }, 30s));
    std::this_thread::sleep_for(100s);
    EXPECT_EQ(LogText().find("No input for"), std::string::npos) << LogText();
    EXPECT_TRUE(TakeScreenshot(x_->display()).Has(640, 600, SessionSite::kSoundPage));
}

TEST_F(SessionE2eTest, TheStartPageAloneNeverTriggersTheIdleReset) {
    WriteSessionSettings(R"("idle_reset_minutes":1)");
    auto browser = Start();
    ASSERT_TRUE(WaitForStartPage());
    std::this_thread::sleep_for(100s);
    EXPECT_EQ(LogText().find("No input for"), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("Customer session ended"), std::string::npos);
}

}  // namespace
}  // namespace e2e
