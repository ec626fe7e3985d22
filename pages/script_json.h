#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace pages {

// JSON for a script inside a page: compact, members by name, every non-ASCII character as
// \u escapes (pairs beyond the basic plane), every "<" as \u003c. Bytes that are not UTF-8
// become U+FFFD rather than failing.
[[nodiscard]] std::string ScriptJson(const nlohmann::json& value);

}  // namespace pages
