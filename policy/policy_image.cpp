/*
 * Serializes a compiled policy into one flat block of bytes and reads it back in place. Build
 * writes a zeroed header, appends each string set's slots and text and each keyword-matcher table,
 * pads every block to a multiple of 8, then fills in the header and finally the checksum. Open
 * reverses this without copying. It checks size, alignment, magic, version, unknown flags and
 * checksum, then bounds-checks every section and table before any pointer into the bytes reaches a
 * lookup. The view borrows the bytes, so they must outlive it.
 */
#include "policy/policy_image.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstring>

#include "policy/compiled_policy.h"
#include "settings/read.h"

namespace policy {
namespace {

constexpr std::uint64_t kMagic = 0x53454c55524c5256ull;  // "VRLRULES" read as a native word
// 2: the keywords, app links and short-video switches, for the verdict on main documents.
// 3: the allowed-sites-only switch; an older reader would let every other host through.
constexpr std::uint32_t kVersion = 3;

// Where one FlatStringSet lies in the image: byte offsets from its start, slotCount slots,
// textSize bytes of text, and count occupied slots.
struct Section {
    std::uint64_t slotsOffset;
    std::uint64_t slotCount;
    std::uint64_t textOffset;
    std::uint64_t textSize;
    std::uint64_t count;
};

// An array of fixed-size records.
struct Table {
    std::uint64_t offset;
    std::uint64_t count;
};

struct Header {
    std::uint64_t magic;
    std::uint32_t version;
    std::uint32_t flags;
    std::uint64_t size;
    std::uint64_t checksum;
    Section blocked;
    Section allowed;
    Section appLinks;
    Section keywordWords;
    Table keywordNodes;
    Table keywordEdges;
    Table keywordRoot;
    std::uint64_t shortestKeyword;
    std::uint64_t longestKeyword;
};

constexpr std::size_t kChecksumAt = offsetof(Header, checksum);
// The header size and each padded block are multiples of 8, so every section and table starts
// 8-aligned, and the slot and matcher records can be read in place.
static_assert(kChecksumAt % 8 == 0 && sizeof(Header) % 8 == 0 && sizeof(FlatSlot) == 8 && alignof(FlatSlot) <= 8);
static_assert(sizeof(KeywordNode) == 16 && sizeof(KeywordEdge) == 8 && alignof(KeywordNode) <= 8 &&
              alignof(KeywordEdge) <= 8);

std::uint64_t Rotate(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

}  // namespace

// Four independent lanes keep the multiplier busy, so a 100 000-host image is summed in a
// fraction of a millisecond. Detects damage, not forgery: trust comes from where the bytes
// were read.
std::uint64_t PolicyImage::Checksum(std::string_view bytes) {
    constexpr std::size_t kChecksumWord = kChecksumAt / 8;
    constexpr std::uint64_t kFactor = 0x9e3779b97f4a7c15ull;
    std::uint64_t lanes[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                              0x082efa98ec4e6c89ull};
    // The checksum field reads as zero, so a finished image sums the same as it did before that
    // field was written.
    auto word = [&](std::size_t index) {
        std::uint64_t value = 0;
        if (index != kChecksumWord) std::memcpy(&value, bytes.data() + index * 8, 8);
        return value;
    };
    const std::size_t words = bytes.size() / 8;
    std::size_t i = 0;
    // Words are dealt to the four lanes in groups of four, and up to three leftover words go to
    // lane 0. Example: 37 bytes are 4 words, which make one group, plus 5 tail bytes.
    for (; i + 4 <= words; i += 4)
        for (std::size_t lane = 0; lane < 4; ++lane) lanes[lane] = Rotate((lanes[lane] ^ word(i + lane)) * kFactor, 31);
    for (; i < words; ++i) lanes[0] = Rotate((lanes[0] ^ word(i)) * kFactor, 31);
    std::uint64_t tail = 0;
    // The last size % 8 bytes fill part of tail and the rest stays zero; mixing in the size keeps
    // images that differ only by trailing zero bytes apart.
    std::memcpy(&tail, bytes.data() + words * 8, bytes.size() % 8);
    std::uint64_t sum = bytes.size() ^ tail;
    for (std::uint64_t lane : lanes) sum = Rotate((sum ^ lane) * 0xff51afd7ed558ccdull, 29);
    return sum ^ (sum >> 32);
}

namespace {

// Example: a size of 13 appends 3 zero bytes to reach 16; a size of 16 appends none, since (8 - 0)
// % 8 is 0.
void PadTo8(std::string& out) { out.append((8 - out.size() % 8) % 8, '\0'); }

// The slots are appended first, while out is still 8-aligned, which OpenSection requires of
// slotsOffset.
Section Append(std::string& out, const FlatStringSet& set) {
    Section section{};
    section.slotsOffset = out.size();
    section.slotCount = set.slotCount;
    out.append(reinterpret_cast<const char*>(set.slots), set.slotCount * sizeof(FlatSlot));
    section.textOffset = out.size();
    section.textSize = set.textSize;
    out.append(set.text, set.textSize);
    section.count = set.count;
    PadTo8(out);
    return section;
}

template <typename Record>
Table AppendTable(std::string& out, const Record* records, std::size_t count) {
    const Table table{out.size(), count};
    out.append(reinterpret_cast<const char*>(records), count * sizeof(Record));
    PadTo8(out);
    return table;
}

template <typename Record>
const Record* OpenTable(std::string_view bytes, const Table& table) {
    const std::uint64_t size = bytes.size();
    // The count is checked by dividing the remaining bytes rather than multiplying, so a huge
    // count cannot overflow past the test. Example: 64 bytes, offset 24 and 16-byte records leave
    // room for 2, so a count of 3 is refused.
    if (table.offset % 8 != 0 || table.offset > size || table.count > (size - table.offset) / sizeof(Record))
        return nullptr;
    return reinterpret_cast<const Record*>(bytes.data() + table.offset);
}

std::optional<FlatStringSet> OpenSection(std::string_view bytes, const Section& section) {
    const std::uint64_t size = bytes.size();
    if (section.textOffset > size || section.textSize > size - section.textOffset) return std::nullopt;
    if (section.slotsOffset % 8 != 0 || section.slotsOffset > size ||
        section.slotCount > (size - section.slotsOffset) / sizeof(FlatSlot))
        return std::nullopt;
    if (section.slotCount == 0) {
        if (section.count != 0) return std::nullopt;
        return FlatStringSet{};
    }
    // A probe ends only at a free slot.
    if ((section.slotCount & (section.slotCount - 1)) != 0 || section.count >= section.slotCount) return std::nullopt;
    FlatStringSet set;
    set.text = bytes.data() + section.textOffset;
    set.textSize = section.textSize;
    set.slots = reinterpret_cast<const FlatSlot*>(bytes.data() + section.slotsOffset);
    set.slotCount = section.slotCount;
    set.count = section.count;
    std::uint64_t occupied = 0;
    for (std::size_t i = 0; i < set.slotCount; ++i) {
        const FlatSlot& slot = set.slots[i];
        // A slot of length 0 is free. An occupied slot's text must lie inside the section's text,
        // and the bound is summed in 64 bits so it cannot wrap.
        if (slot.length == 0) continue;
        if (std::uint64_t{slot.offset} + slot.length > set.textSize) return std::nullopt;
        ++occupied;
    }
    if (occupied != set.count) return std::nullopt;
    return set;
}

}  // namespace

std::string PolicyImage::Build(const nlohmann::json& settings) {
    // The image takes its lists and switches from this CompiledPolicy, except video playback,
    // which is read from the settings directly.
    const CompiledPolicy compiled(settings);
    const KeywordRules keywords = compiled.Keywords();
    StringSet appLinks;
    for (const std::string& scheme : compiled.appLinks()) appLinks.Add(scheme);
    appLinks.Compact();
    Header header{};
    header.magic = kMagic;
    header.version = kVersion;
    header.flags = (compiled.safeSearch() ? kSafeSearch : 0u) |
                   (settings::Read(settings, settings::kBlockVideoPlayback) ? kBlockVideo : 0u) |
                   (compiled.youtubeShorts() ? kYouTubeShorts : 0u) | (compiled.facebookReels() ? kFacebookReels : 0u) |
                   (compiled.instagramReels() ? kInstagramReels : 0u) | (compiled.tiktokBlock() ? kTikTokBlock : 0u) |
                   (keywords.active ? kKeywordsActive : 0u) | (compiled.allowedSitesOnly() ? kAllowedSitesOnly : 0u);
    // Reserves the header's room with zeros; the real header is copied over it once every offset
    // is known.
    std::string out(sizeof(Header), '\0');
    header.blocked = Append(out, compiled.blockedHosts().Flat());
    header.allowed = Append(out, compiled.allowedHosts().Flat());
    header.appLinks = Append(out, appLinks.Flat());
    header.keywordWords = Append(out, keywords.words);
    header.keywordNodes = AppendTable(out, keywords.matcher.nodes, keywords.matcher.nodeCount);
    header.keywordEdges = AppendTable(out, keywords.matcher.edges, keywords.matcher.edgeCount);
    header.keywordRoot = AppendTable(out, keywords.matcher.rootNext, kKeywordRootWidth);
    header.shortestKeyword = keywords.shortest;
    header.longestKeyword = keywords.longest;
    header.size = out.size();
    // The header is written before the checksum is taken, so its offsets, counts and flags are
    // covered; its checksum field is still zero from Header{}, and Checksum skips it anyway.
    std::memcpy(out.data(), &header, sizeof header);
    header.checksum = Checksum(out);
    std::memcpy(out.data() + kChecksumAt, &header.checksum, sizeof header.checksum);
    return out;
}

std::optional<PolicyImage> PolicyImage::Open(std::string_view bytes) {
    if (bytes.size() < sizeof(Header)) return std::nullopt;
    // The slot tables are read in place.
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(FlatSlot) != 0) return std::nullopt;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // The size is compared before the checksum is computed, so a truncated or extended image is
    // refused without summing it.
    if (header.magic != kMagic || header.version != kVersion || header.size != bytes.size() ||
        (header.flags & ~kKnownFlags) != 0 || header.checksum != Checksum(bytes))
        return std::nullopt;
    std::optional<FlatStringSet> blocked = OpenSection(bytes, header.blocked);
    std::optional<FlatStringSet> allowed = OpenSection(bytes, header.allowed);
    std::optional<FlatStringSet> appLinks = OpenSection(bytes, header.appLinks);
    std::optional<FlatStringSet> words = OpenSection(bytes, header.keywordWords);
    if (!blocked || !allowed || !appLinks || !words) return std::nullopt;
    FlatKeywordMatcher matcher;
    matcher.nodes = OpenTable<KeywordNode>(bytes, header.keywordNodes);
    matcher.nodeCount = header.keywordNodes.count;
    matcher.edges = OpenTable<KeywordEdge>(bytes, header.keywordEdges);
    matcher.edgeCount = header.keywordEdges.count;
    matcher.rootNext = OpenTable<std::uint32_t>(bytes, header.keywordRoot);
    // Words are in the matcher exactly when it has more than its root.
    matcher.anyWord = header.keywordNodes.count > 1;
    // All three tables must open, the root table must be exactly kKeywordRootWidth wide, and the
    // words and matcher must agree. Example: 1 node with 0 words passes, while 1 node with 2 words
    // fails.
    if (!matcher.nodes || !matcher.edges || !matcher.rootNext || header.keywordRoot.count != kKeywordRootWidth ||
        !IsSound(matcher) || (words->count == 0) != !matcher.anyWord ||
        header.shortestKeyword > header.longestKeyword)
        return std::nullopt;
    PolicyImage image;
    image.blocked_ = *blocked;
    image.allowed_ = *allowed;
    image.appLinks_ = *appLinks;
    image.keywords_ = {matcher, *words, header.shortestKeyword, header.longestKeyword,
                       (header.flags & kKeywordsActive) != 0};
    image.flags_ = header.flags;
    image.checksum_ = header.checksum;
    return image;
}

bool PolicyImage::IsAllowedSite(std::string_view host) const { return ContainsHostOrParent(allowed_, host); }

// Allowed hosts are tested first, so an allowed host is never blocked, even with the
// allowed-sites-only switch on.
bool PolicyImage::IsBlockedSite(std::string_view host) const {
    return !IsAllowedSite(host) && (Flag(kAllowedSitesOnly) || ContainsHostOrParent(blocked_, host));
}

}  // namespace policy
