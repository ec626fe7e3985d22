#include "proxy/host_policy.h"

#include <string>

#include "policy/navigation_filter.h"

namespace proxy {

bool RefusesHost(const policy::CompiledPolicy& policy, std::string_view host) {
    if (host.empty()) return false;
    const std::string url = "http://" + std::string(host) + "/";
    return policy::Evaluate(url, policy, false).verdict != policy::Verdict::Allow;
}

}  // namespace proxy
