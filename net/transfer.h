#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "net/http_client.h"

// The steps both operations share: one easy handle per call, set up the same way.
namespace net::detail {

struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// A handle for the URL with redirects, decoding, the proxy from the environment and the
// time-outs set; null when the URL cannot be sent or the handle cannot be made.
Easy OpenRequest(const std::string& method, const std::string& url, long timeoutMs, const TestTrust& trust);

// The final reply's status code, 0 when there is none.
std::int32_t StatusOf(CURL* curl);

}  // namespace net::detail
