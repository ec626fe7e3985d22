#include "policy/host_match.h"

#include "app/text.h"
#include "policy/url.h"

namespace policy {

std::string NormaliseSiteEntry(std::string_view entry) {
    std::string text = app::ToLowerAscii(app::Trim(entry));
    if (text.size() < 3 || text.find("://") == std::string::npos) text.insert(0, "http://");
    ParsedUrl url = ParseUrl(text);
    if (!url.valid) return {};
    std::string_view host = url.host;
    if (host.starts_with("www.")) host.remove_prefix(4);
    if (host.starts_with("*.")) host.remove_prefix(2);
    return std::string(host);
}

bool HostMatches(std::string_view host, std::string_view domain) {
    if (host.empty() || domain.empty()) return false;
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace policy
