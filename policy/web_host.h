#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace policy {

// The host of a web URL (http, https, ws, wss, ftp) read as the engine reads it: percent-
// decoded, international labels in their ASCII form (UTS 46, non-transitional), the full-
// width and ideographic full stops as dots, numeric IPv4 forms (decimal, octal, hex, one to
// four parts) as dotted decimal, lower case, trailing dots removed. nullopt when the engine
// would refuse the host or it is only dots: empty, a forbidden code point, a label with no ASCII form, an
// IPv4 number out of range. `raw` is the text between user information and port, with
// tabs and newlines already removed. A bracketed IPv6 literal keeps its brackets.
[[nodiscard]] std::optional<std::string> ParseWebHost(std::string_view raw);

// The label as the keyword filter reads it: an ASCII-compatible ("xn--") label in its
// Unicode form, case-folded. A label that does not decode is judged as written.
[[nodiscard]] std::string KeywordLabel(std::string_view label);

}  // namespace policy
