#include "engine/request_decision.h"

#include "engine/internal_scheme.h"
#include "policy/internal_origin.h"
#include "policy/navigation_filter.h"
#include "policy/safe_search.h"
#include "policy/url.h"

namespace engine {
namespace {

bool StaysInside(std::string_view scheme) {
    return scheme == kInternalScheme || scheme == "data" || scheme == "blob" || scheme == "about";
}

std::string_view WithoutFragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

RequestVerdict DecideRequest(std::string_view uri, const policy::PolicyImage* rules, bool looksLikeMedia,
                             bool mainDocument) {
    const policy::ParsedUrl url = policy::ParseUrl(uri);
    if (url.valid && StaysInside(url.scheme)) return {};
    // The internal pages are served under their own scheme alone; their host in any other
    // form leads nowhere, and a frame must not be able to name it.
    if (url.valid && url.host == policy::kInternalHost) return {.refuse = true};
    if (!rules || !url.valid) return {.refuse = true};
    if (rules->IsBlockedSite(url.host)) return {.refuse = true};
    if (mainDocument && policy::Evaluate(uri, *rules, true).verdict != policy::Verdict::Allow) return {.refuse = true};
    if (rules->blockVideoPlayback() && (looksLikeMedia || policy::IsVideoFileUrl(uri))) return {.refuse = true};
    return {.restrictYouTube = rules->safeSearch() && policy::IsYouTubeHost(url.host)};
}

bool IsMainDocumentRequest(std::string_view requestUri, std::string_view pageUri, std::string_view redirectedFromUri) {
    if (pageUri.empty()) return true;
    const std::string_view page = WithoutFragment(pageUri);
    return WithoutFragment(requestUri) == page ||
           (!redirectedFromUri.empty() && WithoutFragment(redirectedFromUri) == page);
}

}  // namespace engine
