#include "pages/boot_data.h"
#include "pages/resources.h"
#include "policy/url.h"

namespace pages {
namespace {

bool Allows(const InternalPath& row, ViewKind view) {
    switch (view) {
        case ViewKind::Tab: return row.tab;
        case ViewKind::Chrome: return row.chrome;
        case ViewKind::Admin: return row.admin;
    }
    return false;
}

}  // namespace

InternalResource FindInternalResource(const std::string& url, ViewKind view) {
    policy::ParsedUrl parsed = policy::ParseUrl(url);
    if (!parsed.valid) return {};
    for (const InternalPath& row : InternalPathTable()) {
        if (parsed.path != row.path) continue;
        if (!Allows(row, view)) return {};
        std::string body = LoadResource(row.resource);
        if (body.size() >= kBootMarker.size() && body.find(kBootMarker) != std::string::npos)
            body = InsertBootData(row.path, body);
        return InternalResource{true, std::move(body), row.contentType};
    }
    return {};
}

}  // namespace pages
