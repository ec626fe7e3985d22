#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/flat_string_set.h"

namespace policy {

// The request-level part of a settings document's policy as one immutable, position-
// independent block of bytes: compiled once, then mapped read-only by every process that
// filters requests and read in place, with no copy and no second compilation.
class PolicyImage {
public:
    // The image of a settings document.
    [[nodiscard]] static std::string Build(const nlohmann::json& settings);

    // A view over an image's bytes, which must stay mapped while the view is used. Absent
    // when the bytes are not one whole, undamaged image of this version: every size, offset
    // and slot is checked and the checksum must match, so damaged bytes never reach a lookup.
    [[nodiscard]] static std::optional<PolicyImage> Open(std::string_view bytes);

    // Of an image's bytes, its own checksum field counted as zero.
    [[nodiscard]] static std::uint64_t Checksum(std::string_view bytes);

    [[nodiscard]] bool IsAllowedSite(std::string_view host) const;
    // An allowed site is never blocked.
    [[nodiscard]] bool IsBlockedSite(std::string_view host) const;
    [[nodiscard]] bool safeSearch() const { return safeSearch_; }
    [[nodiscard]] bool blockVideoPlayback() const { return blockVideoPlayback_; }
    // Names the content: equal images have equal checksums.
    [[nodiscard]] std::uint64_t checksum() const { return checksum_; }
    [[nodiscard]] std::size_t blockedCount() const { return blocked_.count; }

private:
    PolicyImage() = default;

    FlatStringSet blocked_;
    FlatStringSet allowed_;
    bool safeSearch_ = true;
    bool blockVideoPlayback_ = false;
    std::uint64_t checksum_ = 0;
};

}  // namespace policy
