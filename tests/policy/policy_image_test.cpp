#include "policy/policy_image.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <vector>

#include "policy/compiled_policy.h"

namespace policy {
namespace {

const nlohmann::json kSettings = nlohmann::json::parse(R"({
  "blocked_sites": ["site.example", "WWW.Upper.Example", "https://with.path.example/x", "*.star.example"],
  "allowed_sites": ["open.site.example"],
  "blocked_reels": {"tiktok_block": true},
  "block_video_playback": true
})");

struct HostCase {
    const char* name;
    const char* host;
};

class PolicyImageAnswersTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(PolicyImageAnswersTest, AnswersAsTheCompiledPolicyDoes) {
    const CompiledPolicy compiled(kSettings);
    const std::string bytes = PolicyImage::Build(kSettings);
    const std::optional<PolicyImage> image = PolicyImage::Open(bytes);
    ASSERT_TRUE(image);
    const std::string host = GetParam().host;
    EXPECT_EQ(image->IsBlockedSite(host), compiled.IsBlockedSite(host));
    EXPECT_EQ(image->IsAllowedSite(host), compiled.IsAllowedSite(host));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, PolicyImageAnswersTest,
    ::testing::Values(HostCase{"ListedHost", "site.example"}, HostCase{"Subdomain", "a.b.site.example"},
                      HostCase{"SimilarName", "mysite.example"}, HostCase{"AllowedSubdomainWins", "open.site.example"},
                      HostCase{"BelowAllowed", "x.open.site.example"}, HostCase{"EntryWithWww", "upper.example"},
                      HostCase{"EntryWithPath", "with.path.example"}, HostCase{"StarEntry", "x.star.example"},
                      HostCase{"TikTokBlockSwitch", "www.tiktok.com"}, HostCase{"Unlisted", "other.example"},
                      HostCase{"Empty", ""}, HostCase{"TopLabel", "example"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PolicyImageTest, CarriesTheRequestSwitches) {
    const std::optional<PolicyImage> on = PolicyImage::Open(PolicyImage::Build(kSettings));
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->safeSearch());
    EXPECT_TRUE(on->blockVideoPlayback());
    const std::string offBytes = PolicyImage::Build({{"safe_search", false}});
    const std::optional<PolicyImage> off = PolicyImage::Open(offBytes);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->safeSearch());
    EXPECT_FALSE(off->blockVideoPlayback());
    EXPECT_FALSE(off->IsBlockedSite("site.example"));
}

TEST(PolicyImageTest, EqualSettingsGiveEqualBytes) {
    EXPECT_EQ(PolicyImage::Build(kSettings), PolicyImage::Build(kSettings));
    EXPECT_NE(PolicyImage::Build(kSettings), PolicyImage::Build({{"blocked_sites", {"site.example"}}}));
}

TEST(PolicyImageTest, ManyHostsAreAllFound) {
    nlohmann::json settings = {{"blocked_sites", nlohmann::json::array()}};
    for (int i = 0; i < 5000; ++i) settings["blocked_sites"].push_back("host" + std::to_string(i) + ".example");
    const std::string bytes = PolicyImage::Build(settings);
    const std::optional<PolicyImage> image = PolicyImage::Open(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->blockedCount(), 5000u);
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(image->IsBlockedSite("cdn.host" + std::to_string(i) + ".example")) << i;
    EXPECT_FALSE(image->IsBlockedSite("host5000.example"));
}

TEST(PolicyImageBadInputTest, EveryTruncationIsRefused) {
    const std::string bytes = PolicyImage::Build(kSettings);
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(PolicyImage::Open(std::string(bytes, 0, length))) << "length " << length;
    std::string longer = bytes + std::string(8, '\0');
    EXPECT_FALSE(PolicyImage::Open(longer));
}

TEST(PolicyImageBadInputTest, EveryFlippedByteIsRefused) {
    const std::string bytes = PolicyImage::Build(kSettings);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (unsigned char mask : {0x01, 0x80, 0xff}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ mask);
            EXPECT_FALSE(PolicyImage::Open(damaged)) << "byte " << at << " mask " << int(mask);
        }
    }
}

// Bytes whose checksum is right but whose content is not: what the structural checks
// alone must refuse.
std::string Resealed(std::string bytes) {
    const std::uint64_t sum = PolicyImage::Checksum(bytes);
    std::memcpy(bytes.data() + 24, &sum, sizeof sum);
    return bytes;
}

void Put64(std::string& bytes, std::size_t at, std::uint64_t value) { std::memcpy(bytes.data() + at, &value, 8); }
std::uint64_t Get64(const std::string& bytes, std::size_t at) {
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

// Header: magic 0, version 8, flags 12, size 16, checksum 24, then for the blocked and
// the allowed set: slots offset, slot count, text offset, text size, count.
constexpr std::size_t kBlocked = 32;

TEST(PolicyImageBadInputTest, ResealedStructuralDamageIsRefused) {
    const std::string good = PolicyImage::Build(kSettings);
    ASSERT_TRUE(PolicyImage::Open(Resealed(good)));

    struct Damage {
        const char* name;
        std::function<void(std::string&)> apply;
    };
    const std::vector<Damage> damages = {
        {"OtherVersion", [](std::string& b) { b[8] = 2; }},
        {"UnknownFlag", [](std::string& b) { b[12] = static_cast<char>(b[12] | 0x40); }},
        {"SizeMismatch", [](std::string& b) { Put64(b, 16, b.size() + 8); }},
        {"SlotsBeyondEnd", [](std::string& b) { Put64(b, kBlocked, b.size()); }},
        {"MisalignedSlots", [](std::string& b) { Put64(b, kBlocked, Get64(b, kBlocked) + 4); }},
        {"SlotCountNotPowerOfTwo", [](std::string& b) { Put64(b, kBlocked + 8, Get64(b, kBlocked + 8) - 1); }},
        {"HugeSlotCount", [](std::string& b) { Put64(b, kBlocked + 8, std::uint64_t{1} << 62); }},
        {"TextBeyondEnd", [](std::string& b) { Put64(b, kBlocked + 24, b.size()); }},
        {"TextOffsetOverflows", [](std::string& b) { Put64(b, kBlocked + 16, ~std::uint64_t{0} - 4); }},
        {"NoFreeSlot", [](std::string& b) { Put64(b, kBlocked + 32, Get64(b, kBlocked + 8)); }},
        {"CountDisagrees", [](std::string& b) { Put64(b, kBlocked + 32, Get64(b, kBlocked + 32) - 1); }},
        {"SlotPointsOutsideText",
         [](std::string& b) {
             const std::size_t slots = Get64(b, kBlocked);
             for (std::size_t i = 0; i < Get64(b, kBlocked + 8); ++i) {
                 std::uint32_t length;
                 std::memcpy(&length, b.data() + slots + i * 8 + 4, 4);
                 if (length == 0) continue;
                 const std::uint32_t offset = 0xfffffff0u;
                 std::memcpy(b.data() + slots + i * 8, &offset, 4);
                 return;
             }
         }},
    };
    for (const Damage& damage : damages) {
        std::string bytes = good;
        damage.apply(bytes);
        EXPECT_FALSE(PolicyImage::Open(Resealed(bytes))) << damage.name;
    }
}

TEST(PolicyImageBadInputTest, MisplacedBytesAreRefused) {
    const std::string bytes = PolicyImage::Build(kSettings);
    std::string shifted(bytes.size() + 1, '\0');
    std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
    EXPECT_FALSE(PolicyImage::Open(std::string_view(shifted).substr(1)));
}

}  // namespace
}  // namespace policy
