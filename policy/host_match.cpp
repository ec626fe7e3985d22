#include "policy/host_match.h"

#include "app/text.h"
#include "policy/url.h"

namespace policy {
namespace {

// The entry as a URL, the way NormaliseSiteEntry reads it.
std::string EntryAsUrl(std::string_view entry) {
    std::string text = app::ToLowerAscii(app::Trim(entry));
    if (text.size() < 3 || text.find("://") == std::string::npos) text.insert(0, "http://");
    return text;
}

// The host as written in the entry's URL, before any decoding.
std::string_view WrittenHost(std::string_view url) {
    const size_t separator = url.find("://");
    if (separator == std::string_view::npos) return {};
    std::string_view authority = url.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority.substr(0, authority.find(':'));
}

bool HasNonAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

}  // namespace

std::string NormaliseSiteEntry(std::string_view entry) {
    ParsedUrl url = ParseUrl(EntryAsUrl(entry));
    if (!url.valid) return {};
    std::string_view host = url.host;
    if (host.starts_with("www.")) host.remove_prefix(4);
    if (host.starts_with("*.")) host.remove_prefix(2);
    return std::string(host);
}

std::string SiteEntryWarning(std::string_view entry) {
    const std::string key = NormaliseSiteEntry(entry);
    if (key.starts_with('.')) return "begins with a dot, so it can never match a site";
    if (!key.empty()) return {};
    const std::string url = EntryAsUrl(entry);
    const std::string_view written = WrittenHost(url);
    if (written.find(' ') != std::string_view::npos) return "has a space in its host, so it can never match a site";
    if (HasNonAscii(written)) return "has no international domain name (IDNA) form, so it can never match a site";
    return "has no host, so it can never match a site";
}

bool HostMatches(std::string_view host, std::string_view domain) {
    if (host.empty() || domain.empty()) return false;
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace policy
