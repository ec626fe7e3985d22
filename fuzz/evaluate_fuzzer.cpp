// Evaluate under one fixed settings document, and the same with only the allowed sites
// open: the compiled policy answers as the document does, the rules image a web process maps reaches the same verdicts, frames are never redirected, what does not parse or names no host is
// cancelled, a safe-search rewrite is final and carries the forced value, and with only the
// allowed sites open no other web host is let through.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "policy/compiled_policy.h"
#include "policy/internal_origin.h"
#include "policy/keywords.h"
#include "policy/navigation_filter.h"
#include "policy/policy_image.h"
#include "policy/safe_search.h"
#include "policy/site_lists.h"
#include "policy/url.h"

namespace {

const nlohmann::json& Settings() {
    static const nlohmann::json settings = nlohmann::json::parse(R"({
        "safe_search": true,
        "blocked_sites": ["site.example", "www.shop.example", "*.ads.example", "https://x.example:8080/p",
                          "[::1]", "com.", "", 42, "пример.рф", "https://مثال.إختبار/", "0x7f.1"],
        "allowed_sites": ["ok.site.example", "free.example"],
        "blocked_keywords": ["porn", "xxx", "sex", "adult", "nude", "naked", "erotic", "Casino", " spaced", "",
                             "سكس", "ПОРНО", "çıplak", "ΣΕΞ", "سَكس",
                             "averyveryveryveryveryveryveryveryveryveryveryveryveryverylongkeyword"],
        "allowed_app_links": ["steam", " Discord "],
        "blocked_reels": {"youtube_shorts": true, "facebook_reels": true, "instagram_reels": true,
                          "tiktok_block": true}})");
    return settings;
}

const nlohmann::json& AllowedOnlySettings() {
    static const nlohmann::json settings = [] {
        nlohmann::json document = Settings();
        document["allowed_sites_only"] = true;
        return document;
    }();
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const policy::CompiledPolicy compiled(Settings());
    static const std::string imageBytes = policy::PolicyImage::Build(Settings());
    static const policy::PolicyImage image = *policy::PolicyImage::Open(imageBytes);
    static const policy::CompiledPolicy allowedOnly(AllowedOnlySettings());
    static const std::string allowedOnlyBytes = policy::PolicyImage::Build(AllowedOnlySettings());
    static const policy::PolicyImage allowedOnlyImage = *policy::PolicyImage::Open(allowedOnlyBytes);
    const std::string_view url(reinterpret_cast<const char*>(data), size);

    const policy::ParsedUrl parsed = policy::ParseUrl(url);
    const bool web = parsed.scheme == "http" || parsed.scheme == "https";
    FUZZ_CHECK(compiled.IsAllowedSite(parsed.host) == policy::IsAllowedSite(parsed.host, Settings()));
    FUZZ_CHECK(compiled.IsBlockedSite(parsed.host) == policy::IsBlockedSite(parsed.host, Settings()));
    FUZZ_CHECK(compiled.HasBlockedKeyword(parsed) == policy::HasBlockedKeyword(parsed, Settings()));

    const policy::Decision top = policy::Evaluate(url, compiled, true);
    const policy::Decision frame = policy::Evaluate(url, compiled, false);
    for (bool topLevel : {true, false}) {
        const policy::Decision fromImage = policy::Evaluate(url, image, topLevel);
        const policy::Decision& expected = topLevel ? top : frame;
        FUZZ_CHECK(fromImage.verdict == expected.verdict && fromImage.redirectUrl == expected.redirectUrl &&
                   fromImage.fromSafeSearch == expected.fromSafeSearch);
    }
    FUZZ_CHECK(frame.verdict == policy::Verdict::Allow || frame.verdict == policy::Verdict::Cancel);

    FUZZ_CHECK(allowedOnly.IsBlockedSite(parsed.host) == policy::IsBlockedSite(parsed.host, AllowedOnlySettings()));
    FUZZ_CHECK(allowedOnly.IsBlockedSite(parsed.host) == allowedOnlyImage.IsBlockedSite(parsed.host));
    for (bool topLevel : {true, false}) {
        const policy::Decision fromPolicy = policy::Evaluate(url, allowedOnly, topLevel);
        const policy::Decision fromImage = policy::Evaluate(url, allowedOnlyImage, topLevel);
        FUZZ_CHECK(fromImage.verdict == fromPolicy.verdict && fromImage.redirectUrl == fromPolicy.redirectUrl);
        const bool opens =
            fromPolicy.verdict == policy::Verdict::Allow || fromPolicy.verdict == policy::Verdict::Redirect;
        if (opens && web && !policy::IsInternalUrl(url)) FUZZ_CHECK(allowedOnly.IsAllowedSite(parsed.host));
    }
    FUZZ_CHECK((top.verdict == policy::Verdict::Redirect) == !top.redirectUrl.empty());
    if (!parsed.valid || (web && parsed.host.empty())) {
        FUZZ_CHECK(top.verdict == policy::Verdict::Cancel && frame.verdict == policy::Verdict::Cancel);
    }
    if (top.verdict == policy::Verdict::Redirect && top.fromSafeSearch) {
        FUZZ_CHECK(policy::CarriesForcedSafeSearch(top.redirectUrl));
        FUZZ_CHECK(!policy::CarriesForcedSafeSearch(url));
    }
    if (top.verdict == policy::Verdict::Redirect) {
        const policy::Decision next = policy::Evaluate(top.redirectUrl, compiled, true);
        // A second rewrite would send the tab round in circles.
        FUZZ_CHECK(!(next.verdict == policy::Verdict::Redirect && next.fromSafeSearch));
        FUZZ_CHECK(policy::SafeSearchUrl(policy::ParseUrl(top.redirectUrl)).empty());
    }
    return 0;
}
