#pragma once

#include <optional>
#include <string>

#include "cloud/state.h"

namespace cloud {

// The content a panel reply carries, or nothing when it does not count: a status other
// than 200, a body that is not a JSON object, `success` not true, or a `home_bg_image`
// that is not a string. Other members of the wrong type are left empty.
[[nodiscard]] std::optional<State> ParseContentReply(int status, const std::string& body);

}  // namespace cloud
