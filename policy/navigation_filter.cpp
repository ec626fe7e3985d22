#include "policy/navigation_filter.h"

#include "policy/host_match.h"
#include "policy/internal_origin.h"
#include "policy/policy_image.h"
#include "policy/safe_search.h"
#include "policy/services.h"
#include "policy/url.h"

namespace policy {
namespace {

constexpr std::string_view kAboutBlank = "about:blank";

Decision Make(Verdict verdict) { return Decision{verdict, {}, false}; }

Decision RedirectTo(std::string url, bool fromSafeSearch) {
    return Decision{Verdict::Redirect, std::move(url), fromSafeSearch};
}

std::string ServiceHomeUrl(std::string_view domain) {
    std::string url = "https://www.";
    url.append(domain).append("/");
    return url;
}

bool IsReelPath(std::string_view path) { return PathHasPrefix(path, "/reels") || PathHasPrefix(path, "/reel"); }

// One body for the policy compiled in the browser and the rules image a web process maps:
// both answer the same questions the same way.
template <typename Rules>
Decision EvaluateWith(std::string_view url, const Rules& policy, bool topLevel) {
    if (IsInternalUrl(url)) return Make(Verdict::Allow);
    const ParsedUrl parsed = ParseUrl(url);
    // What does not parse, the engine would not load as written either; guessing what it
    // names could only let a blocked site through.
    if (!parsed.valid) return Make(Verdict::Cancel);

    if (parsed.scheme != "http" && parsed.scheme != "https") {
        const bool acceptable = url == kAboutBlank || parsed.scheme == "blob" ||
                                (!topLevel && (parsed.scheme == "data" || parsed.scheme == "about")) ||
                                policy.AllowsAppLink(parsed.scheme);
        return Make(acceptable ? Verdict::Allow : Verdict::Cancel);
    }

    // Only dots: a host no list can name, so none may pass.
    if (parsed.host.empty()) return Make(Verdict::Cancel);

    // Ahead of the allowed sites: an allowed-sites entry does not lift the TikTok block.
    if (policy.tiktokBlock() &&
        (HostMatches(parsed.host, kTikTokDomain) || HostMatches(parsed.host, kTikTokVideoDomain)))
        return Make(topLevel ? Verdict::BlockShortVideo : Verdict::Cancel);

    if (policy.IsBlockedSite(parsed.host) ||
        (!policy.IsAllowedSite(parsed.host) && policy.HasBlockedKeyword(parsed)))
        return Make(topLevel ? Verdict::Block : Verdict::Cancel);

    if (!topLevel) return Make(Verdict::Allow);

    if (policy.youtubeShorts() && HostMatches(parsed.host, kYouTubeDomain) && PathHasPrefix(parsed.path, "/shorts"))
        return RedirectTo(ServiceHomeUrl(kYouTubeDomain), false);
    if (policy.facebookReels() && HostMatches(parsed.host, kFacebookDomain) && IsReelPath(parsed.path))
        return RedirectTo(ServiceHomeUrl(kFacebookDomain), false);
    if (policy.instagramReels() && HostMatches(parsed.host, kInstagramDomain) && IsReelPath(parsed.path))
        return RedirectTo(ServiceHomeUrl(kInstagramDomain), false);

    if (policy.safeSearch()) {
        std::string safe = SafeSearchUrl(parsed);
        if (!safe.empty()) return RedirectTo(std::move(safe), true);
    }
    return Make(Verdict::Allow);
}

}  // namespace

Decision Evaluate(std::string_view url, const CompiledPolicy& policy, bool topLevel) {
    return EvaluateWith(url, policy, topLevel);
}

Decision Evaluate(std::string_view url, const PolicyImage& image, bool topLevel) {
    return EvaluateWith(url, image, topLevel);
}

Decision Evaluate(std::string_view url, const nlohmann::json& settings, bool topLevel) {
    return Evaluate(url, CompiledPolicy(settings), topLevel);
}

}  // namespace policy
