/*
 * Checks that a policy image, the byte form PolicyImage::Build writes from the settings JSON and
 * PolicyImage::Open reads back, answers host and URL questions exactly as CompiledPolicy does for
 * the same settings. The agreement tests build, open and query both forms side by side, and the
 * switch tests read single flags straight off the image. The bad-input tests feed Open truncated,
 * lengthened, bit-flipped, shifted and resealed bytes. Resealing recomputes the checksum, so only
 * the structural checks stand between the damage and a successful open. Damaged field offsets
 * follow the header layout written above kBlocked.
 */
#include "policy/policy_image.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <vector>

#include "policy/compiled_policy.h"
#include "policy/navigation_filter.h"

namespace policy {
namespace {

// Mixes the entry forms that builder and compiled policy must read alike: an upper-case entry with
// www, an entry with scheme and path, a star prefix, an app link padded with spaces and a
// non-ASCII keyword. All four reels switches are on, and casino.allowed.example is allowed even
// though casino is a blocked keyword.
const nlohmann::json kSettings = nlohmann::json::parse(R"({
  "blocked_sites": ["site.example", "WWW.Upper.Example", "https://with.path.example/x", "*.star.example"],
  "allowed_sites": ["open.site.example", "casino.allowed.example"],
  "blocked_keywords": ["casino", "Poker", "sex", "казино"],
  "allowed_app_links": ["steam", " Discord "],
  "blocked_reels": {"tiktok_block": true, "youtube_shorts": true, "facebook_reels": true, "instagram_reels": true},
  "block_video_playback": true
})");

// The same lists with the switch that lets nothing but the allowed sites through.
const nlohmann::json kAllowedOnlySettings = [] {
    // Copied from kSettings so the two sets differ in allowed_sites_only alone, and kSettings
    // itself stays without the switch.
    nlohmann::json settings = kSettings;
    settings["allowed_sites_only"] = true;
    return settings;
}();

// One host to ask about; name only labels the generated test through the lambda at the end of the
// instantiation.
struct HostCase {
    const char* name;
    const char* host;
};

class PolicyImageAnswersTest : public ::testing::TestWithParam<HostCase> {};

// Only agreement is required: a case passes whatever the two forms answer, provided the image and
// the compiled policy answer alike under both settings sets.
TEST_P(PolicyImageAnswersTest, AnswersAsTheCompiledPolicyDoes) {
    for (const nlohmann::json* settings : {&kSettings, &kAllowedOnlySettings}) {
        const CompiledPolicy compiled(*settings);
        // The bytes are declared before the image so they stay alive for as long as the image
        // reads them, here the rest of the loop body.
        const std::string bytes = PolicyImage::Build(*settings);
        const std::optional<PolicyImage> image = PolicyImage::Open(bytes);
        ASSERT_TRUE(image);
        const std::string host = GetParam().host;
        // Pointer identity tells which of the two sets is in use, for the failure messages only.
        const bool allowedOnly = settings == &kAllowedOnlySettings;
        EXPECT_EQ(image->IsBlockedSite(host), compiled.IsBlockedSite(host)) << "allowed sites only " << allowedOnly;
        EXPECT_EQ(image->IsAllowedSite(host), compiled.IsAllowedSite(host)) << "allowed sites only " << allowedOnly;
    }
}

// Each host sits where a lookup could go astray: a subdomain of a listed site, a name that merely
// ends like a listed one, an allowed site under a blocked one and a host below it, entries that
// need normalising, a host named by a reels switch, empty and one-label hosts, an allowed name
// followed by more labels or inside a longer label, and an IP literal.
INSTANTIATE_TEST_SUITE_P(
    Hosts, PolicyImageAnswersTest,
    ::testing::Values(HostCase{"ListedHost", "site.example"}, HostCase{"Subdomain", "a.b.site.example"},
                      HostCase{"SimilarName", "mysite.example"}, HostCase{"AllowedSubdomainWins", "open.site.example"},
                      HostCase{"BelowAllowed", "x.open.site.example"}, HostCase{"EntryWithWww", "upper.example"},
                      HostCase{"EntryWithPath", "with.path.example"}, HostCase{"StarEntry", "x.star.example"},
                      HostCase{"TikTokBlockSwitch", "www.tiktok.com"}, HostCase{"Unlisted", "other.example"},
                      HostCase{"Empty", ""}, HostCase{"TopLabel", "example"},
                      HostCase{"AllowedSite", "casino.allowed.example"},
                      HostCase{"AllowedNameAsLabelOfAnother", "casino.allowed.example.evil.test"},
                      HostCase{"AllowedNameAsSuffixOfALabel", "evilcasino.allowed.example"},
                      HostCase{"IpLiteral", "127.0.0.5"}),
    [](const auto& info) { return std::string(info.param.name); });

struct VerdictCase {
    const char* name;
    const char* url;
};

class PolicyImageVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// The image must lead to the very verdict the tab reaches with the compiled policy, for a
// main document and for a frame alike.
TEST_P(PolicyImageVerdictTest, GivesTheVerdictOfTheCompiledPolicy) {
    for (const nlohmann::json* settings : {&kSettings, &kAllowedOnlySettings}) {
        const CompiledPolicy compiled(*settings);
        const std::string bytes = PolicyImage::Build(*settings);
        const std::optional<PolicyImage> image = PolicyImage::Open(bytes);
        ASSERT_TRUE(image);
        const bool allowedOnly = settings == &kAllowedOnlySettings;
        // Both a main document (true) and a frame (false) are evaluated, since Evaluate takes that
        // as its third argument and the image must match the compiled policy in each.
        for (bool topLevel : {true, false}) {
            // Evaluate accepts either policy form, so the same URL runs through the compiled
            // policy for the expected decision and through the image for the actual one.
            const Decision expected = Evaluate(GetParam().url, compiled, topLevel);
            const Decision actual = Evaluate(GetParam().url, *image, topLevel);
            EXPECT_EQ(actual.verdict, expected.verdict) << "topLevel " << topLevel << " allowed sites only " << allowedOnly;
            EXPECT_EQ(actual.redirectUrl, expected.redirectUrl) << "topLevel " << topLevel;
            EXPECT_EQ(actual.fromSafeSearch, expected.fromSafeSearch) << "topLevel " << topLevel;
        }
    }
}

// The URLs cover keyword spots (path, query in another case, percent-encoded query, inside a
// longer token, a host label, an IDN label, and essex, which holds sex as a substring), each
// search engine the safe-search rewrite knows, each reels switch, app links including the padded
// Discord entry, other schemes, an internal page and malformed URLs.
INSTANTIATE_TEST_SUITE_P(
    Urls, PolicyImageVerdictTest,
    ::testing::Values(
        VerdictCase{"KeywordInThePath", "http://fine.example/casino/games"},
        VerdictCase{"KeywordInTheQuery", "http://fine.example/find?what=POKER+night"},
        VerdictCase{"KeywordFormEncoded", "http://fine.example/find?what=%D0%BA%D0%B0%D0%B7%D0%B8%D0%BD%D0%BE"},
        VerdictCase{"KeywordInsideAToken", "http://fine.example/casinos"},
        VerdictCase{"KeywordInAHostLabel", "http://bestcasino.example/"},
        VerdictCase{"KeywordInAnIdnLabel", "http://xn--80aaxidg9j.example/"},
        VerdictCase{"ExcusedLabel", "http://essex.example/"},
        VerdictCase{"KeywordOnAnAllowedSite", "http://casino.allowed.example/casino"},
        VerdictCase{"BlockedHost", "http://cdn.site.example/"},
        VerdictCase{"GoogleSearch", "https://www.google.com/search?q=cats"},
        VerdictCase{"GoogleSearchAlreadySafe", "https://www.google.com/search?q=cats&safe=active"},
        VerdictCase{"GoogleSearchWithPort", "http://www.google.co.uk:8080/search?q=x&safe=off"},
        VerdictCase{"BingSearch", "https://www.bing.com/search?q=dogs"},
        VerdictCase{"DuckDuckGo", "https://duckduckgo.com/?q=birds"},
        VerdictCase{"YahooSearch", "https://search.yahoo.com/search?p=fish"},
        VerdictCase{"YouTubeShorts", "https://m.youtube.com/shorts/abc"},
        VerdictCase{"YouTubeWatch", "https://www.youtube.com/watch?v=1"},
        VerdictCase{"FacebookReel", "https://www.facebook.com/reel/123"},
        VerdictCase{"InstagramReels", "https://www.instagram.com/reels/abc/"},
        VerdictCase{"TikTok", "https://www.tiktok.com/@someone"},
        VerdictCase{"AllowedAppLink", "steam://run/730"},
        VerdictCase{"TrimmedAppLink", "discord://channels/1"},
        VerdictCase{"OtherScheme", "file:///etc/passwd"},
        VerdictCase{"Data", "data:text/html,hi"},
        VerdictCase{"AboutBlank", "about:blank"},
        VerdictCase{"Internal", "vandrel://vandrel.invalid/home.html"},
        VerdictCase{"OnlyDots", "http://.../"},
        VerdictCase{"Unparsable", "no colon at all"},
        VerdictCase{"Plain", "https://en.wikipedia.org/wiki/Internet"},
        VerdictCase{"AllowedSite", "https://open.site.example/page"},
        VerdictCase{"AllowedNameAsLabelOfAnother", "https://open.site.example.evil.test/"},
        VerdictCase{"Ipv4Mapped", "http://[::ffff:7f00:5]/"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WrongTypeCase {
    const char* name;
    const char* settings;
    const char* url;
    // Expected verdict at the top level only; both policy forms are evaluated with topLevel true.
    Verdict verdict;  // at the top level
};

class PolicyImageWrongTypeTest : public ::testing::TestWithParam<WrongTypeCase> {};

// A setting of the wrong type is read as the compiled policy reads it: the image opens,
// and a wrong type never turns a protection off that its default keeps on.
TEST_P(PolicyImageWrongTypeTest, ReadsTheSettingAsTheCompiledPolicyDoes) {
    // Unlike the agreement tests, image and compiled policy must each reach the fixed verdict, so
    // a case fails even if both drift the same way.
    const nlohmann::json settings = nlohmann::json::parse(GetParam().settings);
    const std::string bytes = PolicyImage::Build(settings);
    const std::optional<PolicyImage> image = PolicyImage::Open(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(Evaluate(GetParam().url, *image, true).verdict, GetParam().verdict);
    EXPECT_EQ(Evaluate(GetParam().url, CompiledPolicy(settings), true).verdict, GetParam().verdict);
}

// Safe search given as text or a number still redirects. A keyword value that is not an array adds
// no keywords, while in a mixed array only the strings count, and an empty keyword matches
// nothing. Reels switches that are not an object of booleans leave shorts allowed. App links given
// as an object allow none, so steam is cancelled. Numeric sites are skipped without losing the
// keywords.
INSTANTIATE_TEST_SUITE_P(
    Settings, PolicyImageWrongTypeTest,
    ::testing::Values(
        WrongTypeCase{"SafeSearchAsText", R"({"safe_search": "no"})", "https://www.google.com/search?q=x",
                      Verdict::Redirect},
        WrongTypeCase{"SafeSearchAsNumber", R"({"safe_search": 0})", "https://www.google.com/search?q=x",
                      Verdict::Redirect},
        WrongTypeCase{"KeywordsNotAList", R"({"blocked_keywords": "casino"})", "http://fine.example/casino",
                      Verdict::Allow},
        WrongTypeCase{"KeywordsOfMixedTypes", R"({"blocked_keywords": [1, null, {"a": 1}, "casino"]})",
                      "http://fine.example/casino", Verdict::Block},
        WrongTypeCase{"EmptyKeyword", R"({"blocked_keywords": ["", "casino"]})", "http://fine.example/x",
                      Verdict::Allow},
        WrongTypeCase{"ReelsAsAList", R"({"blocked_reels": [true, true]})", "https://www.youtube.com/shorts/a",
                      Verdict::Allow},
        WrongTypeCase{"ShortsSwitchAsText", R"({"blocked_reels": {"youtube_shorts": "yes"}})",
                      "https://www.youtube.com/shorts/a", Verdict::Allow},
        WrongTypeCase{"AppLinksAsAnObject", R"({"allowed_app_links": {"steam": true}})", "steam://run/1",
                      Verdict::Cancel},
        WrongTypeCase{"SitesAsNumbers", R"({"blocked_sites": [1, 2], "blocked_keywords": ["casino"]})",
                      "http://fine.example/casino", Verdict::Block}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PolicyImageTest, CarriesTheRequestSwitches) {
    // An image reads the bytes it was opened on: they must outlive it.
    const std::string onBytes = PolicyImage::Build(kSettings);
    const std::optional<PolicyImage> on = PolicyImage::Open(onBytes);
    ASSERT_TRUE(on);
    // kSettings has no safe_search key, yet the flag reads true: a missing key counts as on, while
    // the explicit false built next turns it off.
    EXPECT_TRUE(on->safeSearch());
    EXPECT_TRUE(on->blockVideoPlayback());
    const std::string offBytes = PolicyImage::Build({{"safe_search", false}});
    const std::optional<PolicyImage> off = PolicyImage::Open(offBytes);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->safeSearch());
    // block_video_playback is absent from these settings and reads false, unlike the missing
    // safe_search above.
    EXPECT_FALSE(off->blockVideoPlayback());
    // With no blocked sites and allowed_sites_only unset, neither a host listed in kSettings nor
    // an unlisted one is blocked.
    EXPECT_FALSE(off->IsBlockedSite("site.example"));
    EXPECT_FALSE(off->allowedSitesOnly());
    EXPECT_FALSE(off->IsBlockedSite("other.example"));
    const std::string allowedOnlyBytes = PolicyImage::Build(kAllowedOnlySettings);
    const std::optional<PolicyImage> allowedOnly = PolicyImage::Open(allowedOnlyBytes);
    ASSERT_TRUE(allowedOnly);
    EXPECT_TRUE(allowedOnly->allowedSitesOnly());
    // With allowed_sites_only on, an unlisted host counts as blocked while an allowed one does
    // not.
    EXPECT_TRUE(allowedOnly->IsBlockedSite("other.example"));
    EXPECT_FALSE(allowedOnly->IsBlockedSite("open.site.example"));
}

TEST(PolicyImageTest, EqualSettingsGiveEqualBytes) {
    // Building is deterministic: the same settings give byte-identical images, and different
    // settings give different bytes.
    EXPECT_EQ(PolicyImage::Build(kSettings), PolicyImage::Build(kSettings));
    EXPECT_NE(PolicyImage::Build(kSettings), PolicyImage::Build({{"blocked_sites", {"site.example"}}}));
}

TEST(PolicyImageTest, ManyHostsAreAllFound) {
    nlohmann::json settings = {{"blocked_sites", nlohmann::json::array()}};
    // Entries run from host0.example to host4999.example, so host5000.example, one past the end,
    // must not be found.
    for (int i = 0; i < 5000; ++i) settings["blocked_sites"].push_back("host" + std::to_string(i) + ".example");
    const std::string bytes = PolicyImage::Build(settings);
    const std::optional<PolicyImage> image = PolicyImage::Open(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->blockedCount(), 5000u);
    // Each lookup uses a cdn. subdomain, so every entry must be reached through subdomain
    // matching.
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(image->IsBlockedSite("cdn.host" + std::to_string(i) + ".example")) << i;
    EXPECT_FALSE(image->IsBlockedSite("host5000.example"));
}

TEST(PolicyImageBadInputTest, EveryTruncationIsRefused) {
    const std::string bytes = PolicyImage::Build(kSettings);
    // Every proper prefix, from zero bytes up to one byte short, is refused.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(PolicyImage::Open(std::string(bytes, 0, length))) << "length " << length;
    // With eight trailing zero bytes, the length no longer matches the size the header keeps at
    // offset 16.
    std::string longer = bytes + std::string(8, '\0');
    EXPECT_FALSE(PolicyImage::Open(longer));
}

TEST(PolicyImageBadInputTest, EveryFlippedByteIsRefused) {
    const std::string bytes = PolicyImage::Build(kSettings);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // The masks flip the lowest bit, the highest bit and all eight bits of every byte,
        // checksum bytes included.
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
    // Computes the checksum over the damaged bytes and stores it in host byte order at offset 24,
    // where the header keeps it.
    const std::uint64_t sum = PolicyImage::Checksum(bytes);
    std::memcpy(bytes.data() + 24, &sum, sizeof sum);
    return bytes;
}

// memcpy reads and writes 64-bit words at any offset without alignment trouble, in host byte
// order.
void Put64(std::string& bytes, std::size_t at, std::uint64_t value) { std::memcpy(bytes.data() + at, &value, 8); }
std::uint64_t Get64(const std::string& bytes, std::size_t at) {
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

// Header: magic 0, version 8, flags 12, size 16, checksum 24, then for the blocked
// hosts, the allowed hosts, the app links and the keywords as words: slots offset, slot
// count, text offset, text size, count; then offset and count of the keyword automaton's
// nodes, edges and root row; then the shortest and the longest keyword.
constexpr std::size_t kBlocked = 32;
// Worked offsets: five 8-byte words per list make 40 bytes, so four lists starting at 32 end at
// 192. Nodes, edges and root row each take an offset and a count, 16 bytes, giving 192, 208 and
// 224, and the shortest keyword follows at 240.
constexpr std::size_t kKeywordNodes = 192;
constexpr std::size_t kKeywordEdges = 208;
constexpr std::size_t kKeywordRoot = 224;
constexpr std::size_t kShortestKeyword = 240;

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// A field of the automaton's record: nodes are firstEdge, edgeCount, fail, endsWord;
// edges are byte, target.
std::size_t NodeField(const std::string& bytes, std::size_t node, std::size_t field);
std::size_t EdgeField(const std::string& bytes, std::size_t edge, std::size_t field);

TEST(PolicyImageBadInputTest, ResealedStructuralDamageIsRefused) {
    const std::string good = PolicyImage::Build(kSettings);
    // An intact image must still open after resealing, so each refusal below comes from the damage
    // and not from the reseal itself.
    ASSERT_TRUE(PolicyImage::Open(Resealed(good)));

    struct Damage {
        const char* name;
        std::function<void(std::string&)> apply;
    };
    // Within the blocked list, +0 is the slot offset, +8 the slot count, +16 the text offset, +24
    // the text size and +32 the entry count; automaton pairs hold the offset at +0 and the count
    // at +8. For example, NoFreeSlot makes the entry count fill every slot, FailureLinkDeeper
    // points the root's link at itself and node 1's at node 2, and RootRowOutside writes into the
    // row entry for 'c', 4 * 99 = 396 bytes in.
    const std::vector<Damage> damages = {
        {"FirstVersion", [](std::string& b) { b[8] = 1; }},
        {"PreviousVersion", [](std::string& b) { b[8] = 2; }},
        {"LaterVersion", [](std::string& b) { b[8] = 4; }},
        {"UnknownFlag", [](std::string& b) { b[13] = static_cast<char>(b[13] | 0x01); }},
        {"SizeMismatch", [](std::string& b) { Put64(b, 16, b.size() + 8); }},
        {"SlotsBeyondEnd", [](std::string& b) { Put64(b, kBlocked, b.size()); }},
        {"MisalignedSlots", [](std::string& b) { Put64(b, kBlocked, Get64(b, kBlocked) + 4); }},
        {"SlotCountNotPowerOfTwo", [](std::string& b) { Put64(b, kBlocked + 8, Get64(b, kBlocked + 8) - 1); }},
        {"HugeSlotCount", [](std::string& b) { Put64(b, kBlocked + 8, std::uint64_t{1} << 62); }},
        {"TextBeyondEnd", [](std::string& b) { Put64(b, kBlocked + 24, b.size()); }},
        {"TextOffsetOverflows", [](std::string& b) { Put64(b, kBlocked + 16, ~std::uint64_t{0} - 4); }},
        {"NoFreeSlot", [](std::string& b) { Put64(b, kBlocked + 32, Get64(b, kBlocked + 8)); }},
        {"CountDisagrees", [](std::string& b) { Put64(b, kBlocked + 32, Get64(b, kBlocked + 32) - 1); }},
        {"KeywordNodesBeyondEnd", [](std::string& b) { Put64(b, kKeywordNodes + 8, b.size()); }},
        {"MisalignedKeywordNodes", [](std::string& b) { Put64(b, kKeywordNodes, Get64(b, kKeywordNodes) + 4); }},
        {"NoKeywordRoot", [](std::string& b) { Put64(b, kKeywordNodes + 8, 0); }},
        {"KeywordEdgesBeyondEnd", [](std::string& b) { Put64(b, kKeywordEdges + 8, std::uint64_t{1} << 61); }},
        {"ShortRootRow", [](std::string& b) { Put64(b, kKeywordRoot + 8, 255); }},
        {"ShortestAboveLongest", [](std::string& b) { Put64(b, kShortestKeyword, 1000); }},
        {"FailureLinkToItself", [](std::string& b) { Put32(b, NodeField(b, 1, 2), 1); }},
        {"FailureLinkDeeper", [](std::string& b) { Put32(b, NodeField(b, 0, 2), 0); Put32(b, NodeField(b, 1, 2), 2); }},
        {"FailureLinkOutside", [](std::string& b) { Put32(b, NodeField(b, 2, 2), 0xffffff00u); }},
        {"EdgeBackToTheRoot", [](std::string& b) { Put32(b, EdgeField(b, 1, 1), 0); }},
        {"EdgeOutside", [](std::string& b) { Put32(b, EdgeField(b, 0, 1), 0x7fffffffu); }},
        {"EdgeByteOutOfRange", [](std::string& b) { Put32(b, EdgeField(b, 0, 0), 300); }},
        {"EdgeRunOutside", [](std::string& b) { Put32(b, NodeField(b, 1, 0), 0xfffffff0u); }},
        {"EndsWordNotABit", [](std::string& b) { Put32(b, NodeField(b, 1, 3), 7); }},
        {"RootRowOutside", [](std::string& b) { Put32(b, Get64(b, kKeywordRoot) + 4 * 'c', 0x10000u); }},
        {"SlotPointsOutsideText",
         [](std::string& b) {
             // Slot records are 8 bytes, a 4-byte text offset and then a 4-byte length;
             // zero-length slots are skipped, so the first slot that has a length gets an offset
             // far past the text.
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
    // Each damage applies to a fresh copy of the good image, so every entry is tested on its own.
    for (const Damage& damage : damages) {
        std::string bytes = good;
        damage.apply(bytes);
        EXPECT_FALSE(PolicyImage::Open(Resealed(bytes))) << damage.name;
    }
}

std::size_t NodeField(const std::string& bytes, std::size_t node, std::size_t field) {
    // Node records are 16 bytes of four 32-bit fields; node 2's fail field, for example, lies at
    // the nodes offset + 32 + 8.
    return Get64(bytes, kKeywordNodes) + node * 16 + field * 4;
}
std::size_t EdgeField(const std::string& bytes, std::size_t edge, std::size_t field) {
    // Edge records are 8 bytes of two 32-bit fields; edge 1's target lies at the edges offset + 8
    // + 4.
    return Get64(bytes, kKeywordEdges) + edge * 8 + field * 4;
}

TEST(PolicyImageBadInputTest, MisplacedBytesAreRefused) {
    const std::string bytes = PolicyImage::Build(kSettings);
    // The copy starts one byte into a fresh buffer; content and length are unchanged, so the
    // refusal can only come from where the bytes start.
    std::string shifted(bytes.size() + 1, '\0');
    std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
    EXPECT_FALSE(PolicyImage::Open(std::string_view(shifted).substr(1)));
}

}  // namespace
}  // namespace policy
