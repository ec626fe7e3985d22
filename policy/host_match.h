#pragma once

#include <string>
#include <string_view>

namespace policy {

// An operator's site entry ("WWW.Example.com/path", "*.example.com", "https://a.example:8080")
// as a bare lower-case host key; "" when it holds no host. Consumers drop empty keys.
[[nodiscard]] std::string NormaliseSiteEntry(std::string_view entry);

// The host is the domain or one of its subdomains. Both sides are lower case already;
// an empty side never matches.
[[nodiscard]] bool HostMatches(std::string_view host, std::string_view domain);

}  // namespace policy
