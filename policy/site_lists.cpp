#include "policy/site_lists.h"

#include "policy/host_match.h"
#include "policy/services.h"
#include "policy/settings_reader.h"

namespace policy {

std::vector<std::string> BlockedHosts(const nlohmann::json& settings) {
    std::vector<std::string> hosts;
    for (std::string_view entry : ReadStrings(settings, kBlockedSitesKey)) {
        std::string key = NormaliseSiteEntry(entry);
        if (!key.empty()) hosts.push_back(std::move(key));
    }
    if (ReadReelsSwitch(settings, kTikTokBlockKey)) {
        hosts.emplace_back(kTikTokDomain);
        hosts.emplace_back(kTikTokVideoDomain);
    }
    return hosts;
}

bool IsAllowedSite(std::string_view host, const nlohmann::json& settings) {
    for (std::string_view entry : ReadStrings(settings, kAllowedSitesKey)) {
        const std::string key = NormaliseSiteEntry(entry);
        if (!key.empty() && HostMatches(host, key)) return true;
    }
    return false;
}

bool IsBlockedSite(std::string_view host, const nlohmann::json& settings) {
    if (IsAllowedSite(host, settings)) return false;
    for (const std::string& key : BlockedHosts(settings))
        if (HostMatches(host, key)) return true;
    return false;
}

}  // namespace policy
