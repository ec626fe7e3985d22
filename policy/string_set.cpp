#include "policy/string_set.h"

namespace policy {
namespace {

constexpr std::size_t kFirstSlotCount = 16;

}  // namespace

void StringSet::Rehash(std::size_t slotCount) {
    std::vector<FlatSlot> old = std::move(slots_);
    slots_.assign(slotCount, FlatSlot{});
    const FlatStringSet flat = Flat();
    for (const FlatSlot& slot : old)
        if (slot.length != 0)
            slots_[FindSlot(flat, std::string_view(text_.data() + slot.offset, slot.length))] = slot;
}

void StringSet::Add(std::string_view key) {
    // Keys live behind 32-bit offsets; a key that could not be stored is refused rather
    // than stored wrongly.
    if (key.empty() || key.size() > UINT32_MAX || text_.size() + key.size() > UINT32_MAX) return;
    // At most half full, so that a missing key ends its probe quickly.
    if (slots_.empty() || (count_ + 1) * 2 > slots_.size())
        Rehash(slots_.empty() ? kFirstSlotCount : slots_.size() * 2);
    const std::size_t index = FindSlot(Flat(), key);
    if (slots_[index].length != 0) return;
    slots_[index] = FlatSlot{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(key.size())};
    text_.append(key);
    ++count_;
}

void StringSet::Compact() {
    text_.shrink_to_fit();
    slots_.shrink_to_fit();
}

bool StringSet::Contains(std::string_view key) const { return policy::Contains(Flat(), key); }

bool StringSet::ContainsHostOrParent(std::string_view host) const { return policy::ContainsHostOrParent(Flat(), host); }

}  // namespace policy
