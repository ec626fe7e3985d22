#include "engine/internal_scheme.h"

#include "policy/internal_origin.h"

namespace engine {
namespace {

const std::string& HttpsOrigin() {
    static const std::string origin = policy::kInternalOrigin;
    return origin;
}

const std::string& EngineOrigin() {
    static const std::string origin = std::string(kInternalScheme) + "://" + policy::kInternalHost;
    return origin;
}

// The origin must be followed by the path, query, fragment or nothing: "vandrel.invalid.evil"
// or a port is another host.
bool HasOrigin(const std::string& uri, const std::string& origin) {
    if (uri.compare(0, origin.size(), origin) != 0) return false;
    if (uri.size() == origin.size()) return true;
    char next = uri[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

std::string Swap(const std::string& uri, const std::string& from, const std::string& to) {
    if (!HasOrigin(uri, from)) return uri;
    std::string out = to;
    if (uri.size() == from.size() || uri[from.size()] != '/') out += '/';
    out.append(uri, from.size(), std::string::npos);
    return out;
}

}  // namespace

std::string ToEngineUri(const std::string& uri) { return Swap(uri, HttpsOrigin(), EngineOrigin()); }

std::string FromEngineUri(const std::string& uri) { return Swap(uri, EngineOrigin(), HttpsOrigin()); }

}  // namespace engine
