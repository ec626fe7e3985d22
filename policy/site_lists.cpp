#include "policy/site_lists.h"

#include "policy/host_match.h"
#include "policy/services.h"
#include "settings/read.h"

namespace policy {

std::vector<std::string> BlockedHosts(const nlohmann::json& settings) {
    std::vector<std::string> hosts;
    for (std::string_view entry : settings::ReadStrings(settings, settings::kBlockedSites)) {
        std::string key = NormaliseSiteEntry(entry);
        if (!key.empty()) hosts.push_back(std::move(key));
    }
    if (settings::Read(settings::Section(settings, settings::kBlockedReels), settings::kTikTokBlock)) {
        hosts.emplace_back(kTikTokDomain);
        hosts.emplace_back(kTikTokVideoDomain);
    }
    return hosts;
}

bool IsAllowedSite(std::string_view host, const nlohmann::json& settings) {
    for (std::string_view entry : settings::ReadStrings(settings, settings::kAllowedSites)) {
        const std::string key = NormaliseSiteEntry(entry);
        if (!key.empty() && HostMatches(host, key)) return true;
    }
    return false;
}

bool IsBlockedSite(std::string_view host, const nlohmann::json& settings) {
    if (IsAllowedSite(host, settings)) return false;
    if (settings::Read(settings, settings::kAllowedSitesOnly)) return true;
    for (const std::string& key : BlockedHosts(settings))
        if (HostMatches(host, key)) return true;
    return false;
}

}  // namespace policy
