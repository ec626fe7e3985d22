#include "net/transfer.h"

#include "app/version.h"
#include "net/url_check.h"

namespace net::detail {
namespace {

constexpr const char* kAgentWord = "VandrelBrowser/";
constexpr const char* kProtocols = "http,https";
constexpr const char* kEncodings = "gzip, deflate";
constexpr long kMaxRedirects = 10;

// Global set-up must run once before any thread makes a handle.
bool CurlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

const std::string& UserAgent() {
    static const std::string agent = std::string(kAgentWord) + app::kVersion;
    return agent;
}

}  // namespace

Easy OpenRequest(const std::string& method, const std::string& url, long timeoutMs, const TestTrust& trust) {
    if (!CurlReady() || method.empty() || !IsFetchableUrl(url)) return nullptr;
    Easy easy(curl_easy_init());
    if (!easy) return nullptr;
    CURL* c = easy.get();
    bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kProtocols) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols) == CURLE_OK;
    if (!ok) return nullptr;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, UserAgent().c_str());
    // Every redirect is followed, https to http included.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, kEncodings);
    // A long download must not be cut by a total limit: only connecting and stalls are.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeoutMs + 999) / 1000));
    if (!trust.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, trust.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method != "POST") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return easy;
}

std::int32_t StatusOf(CURL* curl) {
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
    return static_cast<std::int32_t>(status);
}

}  // namespace net::detail
