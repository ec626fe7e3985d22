#include "policy/address_bar.h"

#include "app/text.h"
#include "policy/safe_search.h"

namespace policy {
namespace {

constexpr std::string_view kUrlEnds = "/?#";

bool HasNonDigit(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return true;
    return false;
}

// Text like "about:blank", "steam://run/1" or "user:pw@host" names a scheme or carries
// user information: it is searched for, never opened. A host with a numeric port passes.
bool LooksLikeSchemePrefix(std::string_view low) {
    const size_t colon = low.find(':');
    if (colon == std::string_view::npos) return false;
    if (low.substr(0, colon).find('.') != std::string_view::npos) return false;
    if (low.find("//") == colon + 1) return false;
    const std::string_view after = low.substr(colon + 1);
    const std::string_view port = after.substr(0, after.find_first_of(kUrlEnds));
    return port.empty() || HasNonDigit(port);
}

bool LooksLikeHost(std::string_view low) {
    std::string_view host = low.substr(0, low.find_first_of(kUrlEnds));
    host = host.substr(0, host.find(':'));
    if (host == "localhost") return true;
    return host.find('.') != std::string_view::npos && !host.starts_with('.') && !host.ends_with('.');
}

}  // namespace

std::string AddressBarUrl(std::string_view text, const nlohmann::json& settings, std::string_view hl,
                          std::string_view gl) {
    const std::string trimmed = app::Trim(text);
    if (trimmed.empty()) return {};
    const std::string low = app::ToLowerAscii(trimmed);
    if (low.starts_with("http://") || low.starts_with("https://")) return trimmed;
    if (!LooksLikeSchemePrefix(low) && low.find(' ') == std::string::npos && LooksLikeHost(low))
        return "https://" + trimmed;
    return SearchUrl(trimmed, settings, hl, gl);
}

}  // namespace policy
