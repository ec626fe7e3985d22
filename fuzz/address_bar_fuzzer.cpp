// AddressBarUrl on any typed text: nothing for blank text, otherwise a URL to open as
// typed, "https://" and the text, or a search for exactly the text.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/text.h"
#include "fuzz/fuzz_check.h"
#include "policy/address_bar.h"
#include "policy/navigation_filter.h"
#include "policy/query.h"
#include "policy/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const nlohmann::json settings = nlohmann::json::object();
    static const policy::CompiledPolicy policy(settings);
    const std::string trimmed = app::Trim(text);
    const std::string url = policy::AddressBarUrl(text, settings, "en", "eg");
    if (trimmed.empty()) {
        FUZZ_CHECK(url.empty());
        return 0;
    }
    const std::string low = app::ToLowerAscii(trimmed);
    if (low.starts_with("http://") || low.starts_with("https://")) {
        FUZZ_CHECK(url == trimmed);
    } else if (url == "https://" + trimmed) {
        FUZZ_CHECK(trimmed.find(' ') == std::string::npos);
    } else {
        const policy::ParsedUrl search = policy::ParseUrl(url);
        FUZZ_CHECK(search.valid && search.scheme == "https" && search.host == "www.google.com" &&
                   search.path == "/search");
        FUZZ_CHECK(policy::GetQueryParam(search.query, "q") == trimmed);
        FUZZ_CHECK(policy::GetQueryParam(search.query, "safe") == "active");
        FUZZ_CHECK(url.find_first_of(" #") == std::string::npos);
    }
    (void)policy::Evaluate(url, policy, true);
    return 0;
}
