#include "policy/flat_string_set.h"

#include <cstring>

namespace policy {

std::uint64_t HashKey(std::string_view key) {
    std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ key.size();
    const char* bytes = key.data();
    std::size_t left = key.size();
    for (; left >= 8; left -= 8, bytes += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 32;
    }
    std::uint64_t tail = 0;
    if (left > 0) std::memcpy(&tail, bytes, left);
    hash = (hash ^ tail) * 0xc4ceb9fe1a85ec53ull;
    return hash ^ (hash >> 29);
}

std::size_t FindSlot(const FlatStringSet& set, std::string_view key) {
    const std::size_t mask = set.slotCount - 1;
    for (std::size_t i = HashKey(key) & mask;; i = (i + 1) & mask) {
        const FlatSlot& slot = set.slots[i];
        if (slot.length == 0) return i;
        if (slot.length == key.size() && std::memcmp(set.text + slot.offset, key.data(), key.size()) == 0) return i;
    }
}

bool Contains(const FlatStringSet& set, std::string_view key) {
    if (set.count == 0 || key.empty()) return false;
    return set.slots[FindSlot(set, key)].length != 0;
}

bool ContainsHostOrParent(const FlatStringSet& set, std::string_view host) {
    if (set.count == 0 || host.empty()) return false;
    for (;;) {
        if (Contains(set, host)) return true;
        const std::size_t dot = host.find('.');
        if (dot == std::string_view::npos) return false;
        host.remove_prefix(dot + 1);
    }
}

}  // namespace policy
