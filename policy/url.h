#pragma once

#include <string>
#include <string_view>

namespace policy {

// The one URL splitter. Byte-wise on UTF-8; case folding is ASCII only, except in the
// hosts of web URLs, which are read as the engine reads them (see ParseWebHost).
struct ParsedUrl {
    std::string scheme;    // before the first colon, lower case
    std::string host;      // lower case, no user info, port or trailing dots; IPv6 keeps brackets
    std::string path;      // never empty: "/" when the URL has none
    std::string query;     // after the first "?", not decoded
    std::string fragment;  // after the first "#"
    bool valid = false;    // false: every string is empty
};

// C0 controls and spaces around the text and tabs and newlines inside it are ignored, as
// the engine ignores them. A web URL (http, https, ws, wss, ftp) takes its host after any
// run of slashes or backslashes following the colon, and is invalid when the engine would
// refuse its host or the host is only dots. Other URLs have a host only after
// "//", kept as written apart from ASCII case and trailing dots. Paths and queries are
// never decoded.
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
