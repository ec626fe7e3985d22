#include "policy/internal_origin.h"

namespace policy {

bool IsInternalUrl(std::string_view url) {
    const std::string_view origin = kInternalOrigin;
    if (!url.starts_with(origin)) return false;
    return url.size() == origin.size() || url[origin.size()] == '/';
}

std::string InternalUrl(std::string_view path) {
    std::string url = kInternalOrigin;
    url.push_back('/');
    url.append(path);
    return url;
}

std::string HomeUrl() { return InternalUrl(kHomePage); }

}  // namespace policy
