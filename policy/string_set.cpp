#include "policy/string_set.h"

#include <cstring>
#include <functional>

namespace policy {
namespace {

constexpr std::size_t kFirstSlotCount = 16;

std::size_t HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

std::size_t StringSet::FindSlot(std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = HashOf(key) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.length == 0) return i;
        if (slot.length == key.size() && std::memcmp(text_.data() + slot.offset, key.data(), key.size()) == 0)
            return i;
    }
}

void StringSet::Rehash(std::size_t slotCount) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slotCount, Slot{});
    for (const Slot& slot : old)
        if (slot.length != 0) slots_[FindSlot(std::string_view(text_.data() + slot.offset, slot.length))] = slot;
}

void StringSet::Add(std::string_view key) {
    // Keys live behind 32-bit offsets; a key that could not be stored is refused rather
    // than stored wrongly.
    if (key.empty() || key.size() > UINT32_MAX || text_.size() + key.size() > UINT32_MAX) return;
    // At most half full, so that a missing key ends its probe quickly.
    if (slots_.empty() || (count_ + 1) * 2 > slots_.size())
        Rehash(slots_.empty() ? kFirstSlotCount : slots_.size() * 2);
    const std::size_t index = FindSlot(key);
    if (slots_[index].length != 0) return;
    slots_[index] = Slot{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(key.size())};
    text_.append(key);
    ++count_;
}

void StringSet::Compact() {
    text_.shrink_to_fit();
    slots_.shrink_to_fit();
}

bool StringSet::Contains(std::string_view key) const {
    if (count_ == 0 || key.empty()) return false;
    return slots_[FindSlot(key)].length != 0;
}

bool StringSet::ContainsHostOrParent(std::string_view host) const {
    if (count_ == 0 || host.empty()) return false;
    for (;;) {
        if (Contains(host)) return true;
        const std::size_t dot = host.find('.');
        if (dot == std::string_view::npos) return false;
        host.remove_prefix(dot + 1);
    }
}

}  // namespace policy
