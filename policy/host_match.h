#pragma once

#include <string>
#include <string_view>

namespace policy {

// An operator's site entry ("WWW.Example.com/path", "*.example.com", "https://a.example:8080",
// "пример.рф") as a bare host key in the form the engine reports hosts (lower case,
// international names in their ASCII form, IPv4 in dotted decimal); "" when it holds no
// host. Consumers drop empty keys.
[[nodiscard]] std::string NormaliseSiteEntry(std::string_view entry);

// Why a site entry can never match any site (a leading dot, no host, a space in the host,
// no IDNA form), for the admin tools to warn of; "" when the entry is fine.
[[nodiscard]] std::string SiteEntryWarning(std::string_view entry);

// The host is the domain or one of its subdomains. Both sides are lower case already;
// an empty side never matches.
[[nodiscard]] bool HostMatches(std::string_view host, std::string_view domain);

}  // namespace policy
