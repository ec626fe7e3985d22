#pragma once

#include <string>
#include <string_view>

namespace policy {

// The one URL splitter. Byte-wise on UTF-8; case folding is ASCII only.
struct ParsedUrl {
    std::string scheme;    // before the first colon, lower case
    std::string host;      // lower case, no user info, port or trailing dots; IPv6 keeps brackets
    std::string path;      // never empty: "/" when the URL has none
    std::string query;     // after the first "?", not decoded
    std::string fragment;  // after the first "#"
    bool valid = false;    // false: every string is empty
};

ParsedUrl ParseUrl(std::string_view text);

}  // namespace policy
