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

// No percent-decoding and no check of the host's characters.
[[nodiscard]] ParsedUrl ParseUrl(std::string_view text);

// scheme://host + path, then "?query" and "#fragment" when not empty. User info and port
// are not carried over.
[[nodiscard]] std::string RebuildUrl(const ParsedUrl& url, std::string_view query);

// The path, lower-cased, is the prefix itself or continues it with "/" or "?".
// The prefix is given in lower case.
[[nodiscard]] bool PathHasPrefix(std::string_view path, std::string_view prefix);

// Judged on the text before the first "?" or "#", whatever its case.
[[nodiscard]] bool IsVideoFileUrl(std::string_view url);

}  // namespace policy
