#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

// The operator's site lists read straight from a settings document. Each call normalises
// every entry again; CompiledPolicy gives the same answers from lists prepared once.
namespace policy {

// "blocked_sites" as host keys in list order (duplicates kept, empty keys dropped), then
// the TikTok domains when "tiktok_block" is on.
[[nodiscard]] std::vector<std::string> BlockedHosts(const nlohmann::json& settings);

[[nodiscard]] bool IsAllowedSite(std::string_view host, const nlohmann::json& settings);

// An allowed site is never blocked; with "allowed_sites_only" on, every other host is.
[[nodiscard]] bool IsBlockedSite(std::string_view host, const nlohmann::json& settings);

}  // namespace policy
