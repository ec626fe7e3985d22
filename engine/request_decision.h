#pragma once

#include <string_view>

#include "policy/policy_image.h"

namespace engine {

struct RequestVerdict {
    bool refuse = false;
    // Set "YouTube-Restrict: Strict", replacing what the page sent.
    bool restrictYouTube = false;
};

// The web process's decision on one outgoing request. Without rules (none received yet,
// or the rules could not be trusted) every outside request is refused; internal pages,
// data: and blob: never leave the process and always pass. `looksLikeMedia` is the
// engine's own sign of a media element's request.
[[nodiscard]] RequestVerdict DecideRequest(std::string_view uri, const policy::PolicyImage* rules,
                                           bool looksLikeMedia);

}  // namespace engine
