#pragma once

#include <optional>
#include <string>

namespace browser {

struct InternalPage {
    std::string mimeType;
    std::string body;
};

// TEMPORARY: two small pages held in memory so the window shows something real until the
// enciphered embedded pages arrive; then the resource table replaces this file. Looks up
// an internal URL's path ("/chrome.html", "/home.html"), query and fragment ignored.
std::optional<InternalPage> TemporaryInternalPage(const std::string& uri);

}  // namespace browser
