#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "admin/admin_window.h"
#include "engine/virtual_keys.h"
#include "policy/internal_origin.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "tests/browser/window_fixture.h"

namespace browser {
namespace {

using nlohmann::json;

// The main window with its panel, over a real settings store in the test's folder.
class AdminLinkTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        Settings::ResetForTesting(settings::StoreSources::ForThisMachine());
        Settings::Load();
    }

    void StartWithStore() {
        WindowServices services = Services();
        services.settings = [] { return Settings::Snapshot(); };
        services.syncCloud = [this] { ++syncs_; };
        window_ = std::make_unique<BrowserWindow>(std::move(services));
        ASSERT_TRUE(window_->Create({}, false, nullptr));
        ASSERT_TRUE(engine_.CompleteEnvironment());
        CompleteViews();
    }

    bool PressCtrlShiftA() {
        return Chrome().RaiseAcceleratorKey(engine::KeyOfLetter('A'), engine::KeyModifiers{true, true, false});
    }
    void OpenPanel() {
        ASSERT_TRUE(PressCtrlShiftA());
        ASSERT_TRUE(window_->AdminOpen());
        CompleteViews();
    }
    engine::fake::FakeView& Panel() { return *Env().views.back(); }
    json AskPanel(const json& message) {
        const size_t before = Panel().posted.size();
        Panel().RaiseWebMessage(message.dump());
        return Panel().posted.size() == before + 1 ? json::parse(Panel().posted.back()) : json();
    }

    int syncs_ = 0;
};

TEST_F(AdminLinkTest, CtrlShiftAOpensOnePanelAndThenBringsItToTheFront) {
    StartWithStore();
    OpenPanel();
    os::fake::FakeWindow* panelWindow = desktop_.lastOwnedWindow;
    ASSERT_NE(panelWindow, nullptr);
    EXPECT_EQ(panelWindow->owner, desktop_.lastWindow);
    EXPECT_EQ(Panel().source, policy::InternalUrl("admin.html"));
    ASSERT_TRUE(PressCtrlShiftA());
    EXPECT_EQ(desktop_.lastOwnedWindow, panelWindow);
    EXPECT_EQ(panelWindow->presented, 1);
}

TEST_F(AdminLinkTest, SavedBlockedSitesReachTheOpenTabAtOnce) {
    StartWithStore();
    OpenPanel();
    ASSERT_EQ(AskPanel({{"cmd", "hello"}})["ok"], true);
    json reply = AskPanel({{"cmd", "save"}, {"reqId", 2}, {"config", {{"blocked_sites", {"blocked.example"}}}}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["restart"], false);
    EXPECT_EQ(ViewOf(0).requestRules["blocked_sites"], json::array({"blocked.example"}));
    EXPECT_EQ(window_->ActiveTab()->Settings()["blocked_sites"], json::array({"blocked.example"}));
}

TEST_F(AdminLinkTest, ClosingThePanelDisposesOfItAndGivesTheFocusBackToTheTab) {
    StartWithStore();
    OpenPanel();
    auto panelFate = Env().fates.back();
    const int focusedBefore = ViewOf(0).focused;
    Panel().RaiseWebMessage(json{{"cmd", "close"}}.dump());
    desktop_.loop.RunPending();
    EXPECT_FALSE(window_->AdminOpen());
    EXPECT_TRUE(panelFate->closed);
    EXPECT_EQ(ViewOf(0).focused, focusedBefore + 1);
    OpenPanel();
    EXPECT_TRUE(window_->AdminOpen());
}

TEST_F(AdminLinkTest, ClearDataAnswersWhenTheEngineHasCleared) {
    StartWithStore();
    OpenPanel();
    AskPanel({{"cmd", "hello"}});
    EXPECT_TRUE(AskPanel({{"cmd", "clearData"}, {"reqId", 4}}).is_null());
    ASSERT_EQ(Chrome().profile.clears.size(), 1u);
    EXPECT_TRUE(Chrome().profile.clears[0].all);
    ASSERT_TRUE(Chrome().profile.CompleteClear());
    EXPECT_EQ(json::parse(Panel().posted.back()), (json{{"ok", true}, {"reqId", 4}}));
}

TEST_F(AdminLinkTest, SyncNowWakesTheSyncThread) {
    StartWithStore();
    OpenPanel();
    AskPanel({{"cmd", "hello"}});
    EXPECT_EQ(AskPanel({{"cmd", "syncPanel"}})["ok"], true);
    EXPECT_EQ(syncs_, 1);
}

TEST_F(AdminLinkTest, TheUpdateBannerOpensThePanelOnItsUpdateView) {
    StartWithStore();
    Command({{"cmd", "updateOpen"}});
    CompleteViews();
    ASSERT_TRUE(window_->AdminOpen());
    EXPECT_EQ(Panel().navigations, (std::vector<std::string>{policy::InternalUrl("admin.html?update=1")}));
}

TEST_F(AdminLinkTest, ExitFromThePanelClosesTheBrowser) {
    StartWithStore();
    OpenPanel();
    AskPanel({{"cmd", "hello"}});
    AskPanel({{"cmd", "exitBrowser"}});
    desktop_.loop.RunPending();
    EXPECT_TRUE(desktop_.lastWindow->destroyed);
}

TEST_F(AdminLinkTest, TheWindowGoingTakesItsPanelWithIt) {
    StartWithStore();
    OpenPanel();
    auto panelFate = Env().fates.back();
    window_.reset();
    EXPECT_TRUE(panelFate->closed);
}

}  // namespace
}  // namespace browser
