#include "net/url_check.h"

#include <curl/curl.h>

#include <memory>

#include "app/text.h"
#include "net/http_client.h"

namespace net {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The length of one part; 0 when the URL has none.
std::size_t PartLength(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return 0;
    std::size_t length = std::char_traits<char>::length(text);
    curl_free(text);
    return length;
}

}  // namespace

bool IsFetchableUrl(const std::string& url) {
    // curl reads "http:///x" and "http:/x" as naming host x; a URL must name its host itself.
    std::size_t mark = url.find("://");
    if (mark == std::string::npos || mark + 3 >= url.size() || std::string_view("/?#").find(url[mark + 3]) != std::string_view::npos)
        return false;
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed) return false;
    // No default scheme: a URL without one is not sent anywhere.
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return false;
    std::string lowered = app::ToLowerAscii(scheme);
    curl_free(scheme);
    if (lowered != "http" && lowered != "https") return false;
    std::size_t host = PartLength(parsed.get(), CURLUPART_HOST);
    return host > 0 && host <= kMaxHostChars && PartLength(parsed.get(), CURLUPART_PATH) <= kMaxPathChars &&
           PartLength(parsed.get(), CURLUPART_QUERY) <= kMaxPathChars;
}

}  // namespace net
