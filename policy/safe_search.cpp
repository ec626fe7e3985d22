#include "policy/safe_search.h"

#include "app/encoding.h"
#include "policy/host_match.h"
#include "policy/query.h"
#include "policy/services.h"
#include "settings/read.h"

namespace policy {
namespace {

struct ForcedParam {
    std::string_view name;
    std::string_view value;
};

constexpr ForcedParam kGoogleSafe{"safe", "active"};
constexpr ForcedParam kBingSafe{"adlt", "strict"};
constexpr ForcedParam kDuckDuckGoSafe{"kp", "1"};
constexpr ForcedParam kYahooSafe{"vm", "r"};

bool IsGoogleSearchPath(std::string_view path) {
    return path == "/images" || path == "/imghp" || path.starts_with("/search");
}

bool ContainsSearch(std::string_view path) { return path.find("/search") != std::string_view::npos; }

// Some occurrence of "q" that the engine could read carries a search.
bool HasSearchTerms(std::string_view query) { return CountQueryParam(query, "q", "").anyNonEmpty; }

// The engines in the order they are tested; null when the URL is none of their searches.
const ForcedParam* EngineOf(const ParsedUrl& url) {
    if (IsGoogleHost(url.host) && IsGoogleSearchPath(url.path)) return &kGoogleSafe;
    if (HostMatches(url.host, kBingDomain) && ContainsSearch(url.path)) return &kBingSafe;
    if (HostMatches(url.host, kDuckDuckGoDomain) && HasSearchTerms(url.query)) return &kDuckDuckGoSafe;
    if (HostMatches(url.host, kYahooSearchHost) && ContainsSearch(url.path)) return &kYahooSafe;
    return nullptr;
}

template <typename... Parts>
std::string Concat(const Parts&... parts) {
    std::string out;
    (out.append(parts), ...);
    return out;
}

// Whichever occurrence the engine honours, it says the forced value: every occurrence,
// by its decoded name, carries it, and there is one.
bool CarriesForcedValue(const ParsedUrl& url, const ForcedParam& forced) {
    const ParamOccurrences occurrences = CountQueryParam(url.query, forced.name, forced.value);
    return occurrences.count > 0 && occurrences.equal == occurrences.count;
}

}  // namespace

std::string SafeSearchUrl(const ParsedUrl& url) {
    const ForcedParam* forced = EngineOf(url);
    if (!forced || CarriesForcedValue(url, *forced)) return {};
    return RebuildUrl(url, SetQueryParam(url.query, forced->name, forced->value));
}

bool CarriesForcedSafeSearch(std::string_view url) {
    const ParsedUrl parsed = ParseUrl(url);
    if (!parsed.valid) return false;
    const ForcedParam* forced = EngineOf(parsed);
    return forced && CarriesForcedValue(parsed, *forced);
}

bool IsGoogleHost(std::string_view host) {
    if (host.starts_with("www.")) host.remove_prefix(4);
    const size_t dot = host.find('.');
    return dot != std::string_view::npos && host.substr(0, dot) == "google";
}

bool IsYouTubeHost(std::string_view host) {
    return HostMatches(host, kYouTubeDomain) || HostMatches(host, kYouTubeNoCookieDomain) ||
           host == kYouTubeClientApiHost || host == kYouTubeDataApiHost;
}

std::string SearchUrl(std::string_view text, const nlohmann::json& settings, std::string_view hl,
                      std::string_view gl) {
    // The language and country codes are plain letters; encoding them keeps a malformed
    // code from a location reply from adding parameters of its own.
    std::string url = Concat("https://www.", kGoogleDomain, "/search?q=", app::FormEncode(text), "&hl=",
                             app::FormEncode(hl), "&gl=", app::FormEncode(gl));
    if (settings::Read(settings, settings::kSafeSearch))
        url.append(Concat("&", kGoogleSafe.name, "=", kGoogleSafe.value));
    return url;
}

}  // namespace policy
