#pragma once

#include <webkit/webkit.h>

#include "engine/profile.h"

namespace engine::webkit {

struct WebsiteDataClearing {
    WebKitWebsiteDataTypes types = static_cast<WebKitWebsiteDataTypes>(0);
    bool favicons = false;  // the icon database is kept apart from website data
};

// What clearing the kinds means in WebKit's terms (the table is in the source).
WebsiteDataClearing ClearingFor(BrowsingDataKinds kinds);

}  // namespace engine::webkit
