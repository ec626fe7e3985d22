#include "policy/url.h"

#include <array>

#include "app/text.h"

namespace policy {
namespace {

constexpr std::array<std::string_view, 13> kVideoFileEndings = {
    ".mp4", ".mkv", ".avi", ".mov", ".webm", ".flv", ".m3u8", ".m4v", ".3gp", ".wmv", ".mpeg", ".mpg", ".ts"};

// Schemes whose authority a browser also ends at a backslash ("http://a.example\@b.example/"
// goes to a.example); reading such a host the same way keeps a blocked host from hiding.
constexpr std::array<std::string_view, 6> kBackslashSchemes = {"http", "https", "ws", "wss", "ftp", "file"};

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

ParsedUrl ParseUrl(std::string_view text) {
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

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        bool backslashEnds = false;
        for (std::string_view special : kBackslashSchemes) backslashEnds = backslashEnds || url.scheme == special;
        size_t end = rest.find_first_of(backslashEnds ? std::string_view("/?\\") : std::string_view("/?"));
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
        std::string_view host;
        if (!authority.empty() && authority.front() == '[') {
            size_t close = authority.find(']');
            host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
        } else {
            host = authority.substr(0, authority.find(':'));
        }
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
