#include "pages/resources.h"

#include <gtest/gtest.h>

#include <map>

#include "pages/resource_cipher.h"

namespace pages {
namespace {

const std::array<unsigned char, kNonceSize> kNonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

struct LookupCase {
    const char* name;
    const char* url;
    ViewKind view;
    bool found;
    const char* contentType;
};

class FindInternalResourceTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindInternalResourceTest, FollowsThePathTableAndItsViewColumns) {
    const LookupCase& c = GetParam();
    InternalResource r = FindInternalResource(c.url, c.view);
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(r.contentType, c.contentType);
    if (c.found) {
        EXPECT_FALSE(r.body.empty());
    }
}

const char* const kHtml = "text/html; charset=utf-8";
INSTANTIATE_TEST_SUITE_P(
    Cases, FindInternalResourceTest,
    ::testing::Values(
        LookupCase{"StartPageForTab", "https://vandrel.invalid/home.html", ViewKind::Tab, true, kHtml},
        LookupCase{"BlockPageWithQuery", "https://vandrel.invalid/page.html?type=reels&u=x", ViewKind::Tab, true, kHtml},
        LookupCase{"ChromePageForChrome", "https://vandrel.invalid/chrome.html", ViewKind::Chrome, true, kHtml},
        LookupCase{"AdminPageForAdmin", "https://vandrel.invalid/admin.html", ViewKind::Admin, true, kHtml},
        LookupCase{"TabCannotLoadChrome", "https://vandrel.invalid/chrome.html", ViewKind::Tab, false, ""},
        LookupCase{"TabCannotLoadAdmin", "https://vandrel.invalid/admin.html", ViewKind::Tab, false, ""},
        LookupCase{"ChromeCannotLoadHome", "https://vandrel.invalid/home.html", ViewKind::Chrome, false, ""},
        LookupCase{"SharedScriptForTab", "https://vandrel.invalid/common.js", ViewKind::Tab, true,
                   "text/javascript; charset=utf-8"},
        LookupCase{"SharedScriptForAdmin", "https://vandrel.invalid/common.js", ViewKind::Admin, true,
                   "text/javascript; charset=utf-8"},
        LookupCase{"LogoForChrome", "https://vandrel.invalid/logo-mark.png", ViewKind::Chrome, true, "image/png"},
        LookupCase{"MascotFrame", "https://vandrel.invalid/zibo/sit_wave.webp", ViewKind::Tab, true, "image/webp"},
        LookupCase{"PathCaseMatters", "https://vandrel.invalid/HOME.html", ViewKind::Tab, false, ""},
        LookupCase{"TrailingSlash", "https://vandrel.invalid/home.html/", ViewKind::Tab, false, ""},
        LookupCase{"LoneSlash", "https://vandrel.invalid/", ViewKind::Tab, false, ""},
        LookupCase{"InjectedScriptHasNoPath", "https://vandrel.invalid/inject.js", ViewKind::Tab, false, ""},
        LookupCase{"InvalidUrl", "no colon here", ViewKind::Tab, false, ""}),
    [](const auto& info) { return info.param.name; });

TEST(EmbeddedResourcesTest, EveryTableRowAndTheTwoExtraResourcesDecipher) {
    EXPECT_EQ(InternalPathTable().size(), 18u);
    for (const InternalPath& row : InternalPathTable()) EXPECT_FALSE(LoadResource(row.resource).empty()) << row.resource;
    EXPECT_FALSE(LoadResource("INJECT_JS").empty());
    EXPECT_EQ(LoadResource("NO_SUCH_RESOURCE"), "");
    EXPECT_EQ(PanelConfig(), nlohmann::json::object());
}

TEST(DecryptResourceTest, OpensOnlyUnderItsOwnNameAndWhole) {
    const std::string blob = EncryptResource("<html>start</html>", "HOME_HTML", kNonce);
    ASSERT_EQ(blob.size(), 18u + kNonceSize + kTagSize);
    EXPECT_EQ(DecryptResource(blob, "HOME_HTML"), "<html>start</html>");
    EXPECT_EQ(DecryptResource(blob, "PAGE_HTML"), "");
    for (size_t at : {size_t(0), size_t(14), blob.size() - 1}) {
        std::string flipped = blob;
        flipped[at] ^= 0x01;
        EXPECT_EQ(DecryptResource(flipped, "HOME_HTML"), "") << "byte " << at;
    }
    EXPECT_EQ(DecryptResource(blob.substr(0, blob.size() - 1), "HOME_HTML"), "");
    EXPECT_EQ(DecryptResource(blob.substr(0, 27), "HOME_HTML"), "");
}

TEST(DecryptResourceTest, BlobOfExactly28BytesIsAnEmptyResource) {
    const std::string blob = EncryptResource("", "EMPTY", kNonce);
    ASSERT_EQ(blob.size(), 28u);
    EXPECT_EQ(DecryptResource(blob, "EMPTY"), "");
}

class LoadResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetResourceSourceForTesting([this](const std::string& name) -> std::optional<std::string> {
            ++asked_[name];
            auto it = blobs_.find(name);
            if (it == blobs_.end()) return std::nullopt;
            return it->second;
        });
    }
    void TearDown() override { SetResourceSourceForTesting(nullptr); }

    std::map<std::string, std::string> blobs_;
    std::map<std::string, int> asked_;
};

TEST_F(LoadResourceTest, ByteOrderMarkIsRemoved) {
    blobs_["COMMON_JS"] = EncryptResource("\xEF\xBB\xBFvar a;", "COMMON_JS", kNonce);
    blobs_["SHORT"] = EncryptResource("\xEF\xBB", "SHORT", kNonce);
    EXPECT_EQ(LoadResource("COMMON_JS"), "var a;");
    EXPECT_EQ(LoadResource("SHORT"), "\xEF\xBB");
}

TEST_F(LoadResourceTest, DamagedBlobIsCachedEmptyAndMissingOneIsAskedAgain) {
    blobs_["HOME_HTML"] = EncryptResource("page", "PAGE_HTML", kNonce);  // moved to another name
    EXPECT_EQ(LoadResource("HOME_HTML"), "");
    EXPECT_EQ(LoadResource("HOME_HTML"), "");
    EXPECT_EQ(asked_["HOME_HTML"], 1);
    EXPECT_TRUE(FindInternalResource("https://vandrel.invalid/home.html", ViewKind::Tab).found);

    EXPECT_EQ(LoadResource("LATER"), "");
    blobs_["LATER"] = EncryptResource("now here", "LATER", kNonce);
    EXPECT_EQ(LoadResource("LATER"), "now here");
    EXPECT_EQ(asked_["LATER"], 2);
}

}  // namespace
}  // namespace pages
