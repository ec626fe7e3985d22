#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace policy {

// The storage of a StringSet laid flat: one block of key text and a power-of-two table
// of slots pointing into it. A set built in memory and a set read in place from a rules
// image are both answered by these functions.
struct FlatSlot {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // 0: free
};

struct FlatStringSet {
    const char* text = nullptr;
    std::size_t textSize = 0;
    const FlatSlot* slots = nullptr;
    std::size_t slotCount = 0;  // 0, or a power of two with at least one free slot
    std::size_t count = 0;
};

// The same value in every process and build, since images outlive the process that
// wrote them.
[[nodiscard]] std::uint64_t HashKey(std::string_view key);

// The slot holding the key, or the free slot where it would go.
[[nodiscard]] std::size_t FindSlot(const FlatStringSet& set, std::string_view key);

[[nodiscard]] bool Contains(const FlatStringSet& set, std::string_view key);

// Some key equals the host or one of its parent domains: the same answer as
// HostMatches(host, key) for every key, with one lookup per label.
[[nodiscard]] bool ContainsHostOrParent(const FlatStringSet& set, std::string_view host);

}  // namespace policy
