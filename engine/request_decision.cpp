#include "engine/request_decision.h"

#include "engine/internal_scheme.h"
#include "policy/safe_search.h"
#include "policy/url.h"

namespace engine {
namespace {

bool StaysInside(std::string_view scheme) {
    return scheme == kInternalScheme || scheme == "data" || scheme == "blob" || scheme == "about";
}

}  // namespace

RequestVerdict DecideRequest(std::string_view uri, const policy::PolicyImage* rules, bool looksLikeMedia) {
    const policy::ParsedUrl url = policy::ParseUrl(uri);
    if (url.valid && StaysInside(url.scheme)) return {};
    if (!rules || !url.valid) return {.refuse = true};
    if (rules->IsBlockedSite(url.host)) return {.refuse = true};
    if (rules->blockVideoPlayback() && (looksLikeMedia || policy::IsVideoFileUrl(uri))) return {.refuse = true};
    return {.restrictYouTube = rules->safeSearch() && policy::IsYouTubeHost(url.host)};
}

}  // namespace engine
