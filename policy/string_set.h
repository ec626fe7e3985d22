#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/flat_string_set.h"

namespace policy {

// A set of non-empty byte strings kept in one block of text with an open-addressing
// index: a lookup hashes once and touches no per-key allocation, so long operator
// lists stay fast and small.
class StringSet {
public:
    // Empty keys are ignored; a repeated key is stored once.
    void Add(std::string_view key);
    // Gives back the room kept for further keys.
    void Compact();

    [[nodiscard]] bool Contains(std::string_view key) const;
    // Some key equals the host or one of its parent domains: the same answer as
    // HostMatches(host, key) for every key, with one lookup per label.
    [[nodiscard]] bool ContainsHostOrParent(std::string_view host) const;

    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] std::size_t size() const { return count_; }

    // Valid until the set changes.
    [[nodiscard]] FlatStringSet Flat() const { return {text_.data(), text_.size(), slots_.data(), slots_.size(), count_}; }

private:
    void Rehash(std::size_t slotCount);

    std::string text_;
    std::vector<FlatSlot> slots_;
    std::size_t count_ = 0;
};

}  // namespace policy
