#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where tabs go in the strip: pure index arithmetic.
namespace browser {

// A tab for a page's new window goes right after the active tab, or at the end.
size_t NewWindowTabIndex(const std::vector<int32_t>& ids, int32_t activeId);
// The tab to activate after the active one at `closedIndex` went, `remaining` being left
// (at least one): its right neighbour, or the new last tab.
size_t IndexAfterClose(size_t closedIndex, size_t remaining);
// The next (or previous) tab, wrapping; no active tab counts as one past the end.
// None without tabs.
std::optional<size_t> CycleIndex(size_t count, std::optional<size_t> active, bool backwards);

}  // namespace browser
