#pragma once

#include <string_view>

#include "policy/compiled_policy.h"

namespace proxy {

// Whether the content policy keeps the proxy from connecting to a host: the verdict a
// frame's navigation to the host would get (a blocked site, a blocked keyword in the
// host, the short-video service while it is blocked). The host is read as a URL carries
// it, so its case and trailing dots change nothing.
[[nodiscard]] bool RefusesHost(const policy::CompiledPolicy& policy, std::string_view host);

}  // namespace proxy
