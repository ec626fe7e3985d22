#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

namespace engine {

// A view's wish to see requests: a URI pattern where "*" stands for any run of
// characters (every other character matches itself) and the resource context it covers.
struct RequestFilter {
    std::string pattern;
    ResourceContext context = ResourceContext::All;
    bool operator==(const RequestFilter&) const = default;
};

// True when the whole URI matches the pattern.
bool PatternMatches(std::string_view pattern, std::string_view uri);

// True when some filter matches the URI and covers the context (context All covers every
// resource; a request of unknown context is covered only by All).
bool FiltersCover(const std::vector<RequestFilter>& filters, std::string_view uri, ResourceContext context);

}  // namespace engine
