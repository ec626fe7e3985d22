#pragma once

#include <string>

namespace net {

// Whether the URL is one the client may send: http or https, a host of at most
// kMaxHostChars characters, and a path and a query of at most kMaxPathChars each.
[[nodiscard]] bool IsFetchableUrl(const std::string& url);

}  // namespace net
