#include <gtest/gtest.h>

#include <map>

#include "app/folders.h"
#include "pages/resource_cipher.h"
#include "pages/resources.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace pages {
namespace {

using testing_support::TempDir;

const std::array<unsigned char, kNonceSize> kNonce = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};

class ServedPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::SetFolderBasesForTesting({dir_ / "var", dir_ / "share", dir_ / "config", dir_ / "home"});
        settings::StoreSources sources;
        sources.dataDir = dir_ / "data";
        sources.settingsFile = dir_ / "data/settings.json";
        sources.downloadsDir = [this] { return dir_ / "home/Downloads"; };
        sources.builtInPanelUrl = [] { return std::string(); };
        Settings::ResetForTesting(sources);
        ASSERT_TRUE(Settings::Update([](nlohmann::json& d) {
            d["ui_language"] = "en";
            d["robot_message"] = "</script><b>hi</b>";
        }));
        for (const char* name : {"HOME_HTML", "PAGE_HTML", "ADMIN_HTML", "COMMON_JS"})
            blobs_[name] = EncryptResource(std::string("<script>/*__BOOT__*/</script>") + name, name, kNonce);
        blobs_["CHROME_HTML"] = EncryptResource("/*__BOOT_", "CHROME_HTML", kNonce);
        SetResourceSourceForTesting([this](const std::string& name) -> std::optional<std::string> {
            auto it = blobs_.find(name);
            if (it == blobs_.end()) return std::nullopt;
            return it->second;
        });
    }
    void TearDown() override { SetResourceSourceForTesting(nullptr); }

    std::string Served(const char* path, ViewKind view) {
        InternalResource r = FindInternalResource(std::string("https://vandrel.invalid") + path, view);
        EXPECT_TRUE(r.found) << path;
        return r.body;
    }

    TempDir dir_;
    std::map<std::string, std::string> blobs_;
};

TEST_F(ServedPageTest, EachPageGetsItsOwnBootObjectFromTheCurrentSettings) {
    std::string home = Served("/home.html", ViewKind::Tab);
    EXPECT_EQ(home.rfind("<script>window.__BOOT__={\"ads\":{},", 0), 0u) << home;
    EXPECT_NE(home.find("\"messages\":[\"\\u003c/script>\\u003cb>hi\\u003c/b>\"]"), std::string::npos) << home;
    EXPECT_EQ(home.find("</script><b>"), std::string::npos);

    std::string block = Served("/page.html?type=blocked", ViewKind::Tab);
    EXPECT_EQ(block, R"(<script>window.__BOOT__={"dir":"ltr","lang":"en","theme":{},"version":"4.0.4"};</script>)"
                     "PAGE_HTML");

    std::string admin = Served("/admin.html", ViewKind::Admin);
    EXPECT_EQ(admin, R"(<script>window.__BOOT__={"dir":"ltr","hasFfmpeg":false,"hasYtDlp":false,"lang":"en",)"
                     R"("theme":{},"version":"4.0.4"};</script>ADMIN_HTML)");
}

TEST_F(ServedPageTest, BootObjectFollowsASettingsChangeAtTheNextRequest) {
    ASSERT_TRUE(Settings::Update([](nlohmann::json& d) { d["ui_language"] = "ar"; }));
    EXPECT_NE(Served("/page.html", ViewKind::Tab).find(R"("dir":"rtl","lang":"ar")"), std::string::npos);
}

TEST_F(ServedPageTest, BodiesWithoutTheWholeMarkerAreServedAsTheyAre) {
    EXPECT_EQ(Served("/chrome.html", ViewKind::Chrome), "/*__BOOT_");
}

}  // namespace
}  // namespace pages
