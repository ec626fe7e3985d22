#include "engine/request_filter.h"

namespace engine {

bool PatternMatches(std::string_view pattern, std::string_view uri) {
    // Greedy match with one backtrack point: the last "*" seen absorbs one more character
    // at each retry, so the time stays proportional to pattern × URI at worst.
    size_t p = 0, u = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (u < uri.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = u;
        } else if (p < pattern.size() && pattern[p] == uri[u]) {
            ++p;
            ++u;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            u = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool FiltersCover(const std::vector<RequestFilter>& filters, std::string_view uri, ResourceContext context) {
    for (const RequestFilter& filter : filters) {
        if (filter.context != ResourceContext::All && filter.context != context) continue;
        if (PatternMatches(filter.pattern, uri)) return true;
    }
    return false;
}

}  // namespace engine
