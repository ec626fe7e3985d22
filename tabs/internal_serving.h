#pragma once

#include "engine/engine.h"
#include "pages/resources.h"

namespace tabs {

// Answers a request under the internal origin from the embedded pages the view may load:
// 200 with the page, or 404 with nothing.
void ServeInternalResource(engine::WebResourceRequest& request, pages::ViewKind view);

}  // namespace tabs
