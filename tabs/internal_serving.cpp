#include "tabs/internal_serving.h"

namespace tabs {

void ServeInternalResource(engine::WebResourceRequest& request, pages::ViewKind view) {
    pages::InternalResource resource = pages::FindInternalResource(request.Uri(), view);
    if (resource.found)
        request.Respond(200, "OK", {{"Content-Type", resource.contentType}}, std::move(resource.body));
    else
        request.Respond(404, "Not Found", {}, {});
}

}  // namespace tabs
