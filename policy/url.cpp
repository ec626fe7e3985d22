#include "policy/url.h"

namespace policy {
namespace {

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

}  // namespace

ParsedUrl ParseUrl(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string_view scheme = text.substr(0, colon);
    for (char c : scheme)
        if (!IsSchemeChar(c)) return {};

    ParsedUrl url;
    url.scheme = LowerAscii(scheme);
    std::string_view rest = text.substr(colon + 1);

    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?");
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
        url.host = LowerAscii(host);
    }

    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    url.path = rest.empty() ? "/" : std::string(rest);
    url.valid = true;
    return url;
}

}  // namespace policy
