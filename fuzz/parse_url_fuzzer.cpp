// ParseUrl on any text: a consistent split, web hosts in the engine's ASCII form, and a
// rebuilt URL splits the same way again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "policy/url.h"

namespace {

bool HasAsciiCapital(std::string_view text) {
    for (char c : text)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const policy::ParsedUrl url = policy::ParseUrl(text);
    if (!url.valid) {
        FUZZ_CHECK(url.scheme.empty() && url.host.empty() && url.path.empty() && url.query.empty() &&
                   url.fragment.empty());
        return 0;
    }
    FUZZ_CHECK(!url.scheme.empty() && !url.path.empty());
    FUZZ_CHECK(!HasAsciiCapital(url.scheme) && !HasAsciiCapital(url.host));
    FUZZ_CHECK(url.host.empty() || url.host.back() != '.');
    FUZZ_CHECK(url.path.find_first_of("?#") == std::string::npos);
    FUZZ_CHECK(url.query.find('#') == std::string::npos);

    const bool web = url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" || url.scheme == "wss" ||
                     url.scheme == "ftp";
    if (web) {
        FUZZ_CHECK(!url.host.empty());
        for (char c : url.host) {
            const auto byte = static_cast<unsigned char>(c);
            FUZZ_CHECK(byte > 0x20 && byte < 0x7F);
            if (url.host.front() != '[') FUZZ_CHECK(std::string_view("#%/:<>?@[\\]^|").find(c) == std::string_view::npos);
        }
    }

    // With an authority, the safe-search rewrite rebuilds the URL; the rebuilt text must
    // name the same host, or a rewrite could lead somewhere else.
    // (Unless the rebuilt text ends in controls or spaces, which reading drops, as the
    // engine does: a query or path that ended in them before an empty fragment.)
    const std::string_view last = url.query.empty() ? std::string_view(url.path) : std::string_view(url.query);
    const bool endsInControl = url.fragment.empty() && static_cast<unsigned char>(last.back()) <= 0x20;
    if (((web && !url.host.empty()) || text.substr(url.scheme.size() + 1, 2) == "//") && !endsInControl) {
        const policy::ParsedUrl again = policy::ParseUrl(policy::RebuildUrl(url, url.query));
        FUZZ_CHECK(again.valid);
        FUZZ_CHECK(again.scheme == url.scheme && again.host == url.host && again.path == url.path &&
                   again.query == url.query && again.fragment == url.fragment);
    }
    (void)policy::IsVideoFileUrl(text);
    return 0;
}
