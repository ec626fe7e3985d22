#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "policy/compiled_policy.h"
#include "policy/policy_image.h"

namespace policy {

enum class Verdict {
    Allow,            // let the navigation proceed
    Block,            // cancel it and show the block page of type "blocked"
    BlockShortVideo,  // cancel it and show the block page of type "reels"
    Redirect,         // cancel it and navigate to redirectUrl instead
    Cancel,           // cancel it and show nothing
};

struct Decision {
    Verdict verdict = Verdict::Allow;
    std::string redirectUrl;      // only with Redirect
    bool fromSafeSearch = false;  // the redirect is a safe-search rewrite
};

// The operator's verdict on a URL a tab is about to show. topLevel is true for the tab's
// main document and false for a frame.
[[nodiscard]] Decision Evaluate(std::string_view url, const CompiledPolicy& policy, bool topLevel);

// The same from a rules image, which answers as the policy it was built from.
[[nodiscard]] Decision Evaluate(std::string_view url, const PolicyImage& image, bool topLevel);

// The same, compiling the document for this one call.
[[nodiscard]] Decision Evaluate(std::string_view url, const nlohmann::json& settings, bool topLevel);

}  // namespace policy
