#include "policy/url.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/text.h"
#include "policy/web_host.h"

namespace policy {
namespace {

constexpr std::array<std::string_view, 13> kVideoFileEndings = {
    ".mp4", ".mkv", ".avi", ".mov", ".webm", ".flv", ".m3u8", ".m4v", ".3gp", ".wmv", ".mpeg", ".mpg", ".ts"};

// Schemes whose host the engine reads as a domain or an IP address, whatever slashes
// follow the colon ("http:evil.example" and "http:\\evil.example" go to evil.example), and
// whose authority ends at a backslash too ("http://a.example\@b.example/" goes to a.example).
constexpr std::array<std::string_view, 5> kWebSchemes = {"http", "https", "ws", "wss", "ftp"};

// Another scheme whose authority a browser ends at a backslash.
constexpr std::string_view kFileScheme = "file";

bool IsWebScheme(std::string_view scheme) {
    for (std::string_view s : kWebSchemes)
        if (scheme == s) return true;
    return false;
}

bool IsTabOrNewline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// As the engine does before anything else: C0 controls and spaces around the text
// dropped, tabs and newlines inside it removed.
std::string_view CleanInput(std::string_view text, std::string& storage) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    size_t first = 0;
    while (first < text.size() && !(static_cast<unsigned char>(text[first]) <= '\r' && IsTabOrNewline(text[first])))
        ++first;
    if (first == text.size()) return text;
    storage.reserve(text.size());
    for (char c : text)
        if (!IsTabOrNewline(c)) storage.push_back(c);
    return storage;
}

// The host part of an authority without user information: up to the port.
std::string_view HostOfAuthority(std::string_view authority) {
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool IsSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view lowerSuffix) {
    if (text.size() < lowerSuffix.size()) return false;
    text = text.substr(text.size() - lowerSuffix.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerSuffix[i]) return false;
    }
    return true;
}

}  // namespace

ParsedUrl ParseUrl(std::string_view input) {
    std::string cleaned;
    const std::string_view text = CleanInput(input, cleaned);
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string_view scheme = text.substr(0, colon);
    for (char c : scheme)
        if (!IsSchemeChar(c)) return {};

    ParsedUrl url;
    url.scheme = app::ToLowerAscii(scheme);
    std::string_view rest = text.substr(colon + 1);

    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }

    if (IsWebScheme(url.scheme)) {
        rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of("/\\")));
        const size_t end = rest.find_first_of("/?\\");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
        std::optional<std::string> host = ParseWebHost(HostOfAuthority(authority));
        if (!host) return {};
        url.host = std::move(*host);
    } else if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const bool backslashEnds = url.scheme == kFileScheme;
        size_t end = rest.find_first_of(backslashEnds ? std::string_view("/?\\") : std::string_view("/?"));
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
        std::string_view host = HostOfAuthority(authority);
        while (!host.empty() && host.back() == '.') host.remove_suffix(1);
        url.host = app::ToLowerAscii(host);
    }

    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    url.path = rest.empty() ? "/" : std::string(rest);
    url.valid = true;
    return url;
}

std::string RebuildUrl(const ParsedUrl& url, std::string_view query) {
    std::string out;
    out.reserve(url.scheme.size() + 3 + url.host.size() + url.path.size() + query.size() + url.fragment.size() + 2);
    out.append(url.scheme).append("://").append(url.host).append(url.path);
    if (!query.empty()) out.append("?").append(query);
    if (!url.fragment.empty()) out.append("#").append(url.fragment);
    return out;
}

bool PathHasPrefix(std::string_view path, std::string_view prefix) {
    if (path.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return path.size() == prefix.size() || path[prefix.size()] == '/' || path[prefix.size()] == '?';
}

bool IsVideoFileUrl(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    for (std::string_view ending : kVideoFileEndings)
        if (EndsWithIgnoringAsciiCase(url, ending)) return true;
    return false;
}

}  // namespace policy
