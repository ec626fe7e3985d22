#include "tabs/internal_serving.h"

namespace tabs {

void ServeInternalResource(engine::WebResourceRequest& request, pages::ViewKind view) {
    pages::InternalResource resource = pages::FindInternalResource(request.Uri(), view);
    if (!resource.found) {
        request.Respond(404, "Not Found", {}, {});
        return;
    }
    engine::Headers headers = {{"Content-Type", resource.contentType}};
    // A tab's pages carry their boot data and the customer's language: never from a cache.
    if (view == pages::ViewKind::Tab) headers.emplace_back("Cache-Control", "no-store");
    request.Respond(200, "OK", headers, std::move(resource.body));
}

}  // namespace tabs
