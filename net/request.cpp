#include "app/text.h"
#include "net/http_client.h"
#include "net/transfer.h"

namespace net {
namespace {

struct Sink {
    std::string body;
    bool capped = false;
};

size_t Append(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->body.append(data, size * count);
    if (sink->body.size() > kMaxBodyBytes) {
        sink->capped = true;
        return 0;
    }
    return size * count;
}

bool Names(const Headers& headers, const char* name) {
    for (const auto& [key, value] : headers)
        if (app::ToLowerAscii(key) == name) return true;
    return false;
}

// A line break in a header would let a value smuggle in headers of its own.
bool IsSafeHeaderText(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// The caller's headers in order, and nothing of curl's own that the caller did not ask for.
detail::HeaderList BuildHeaderList(const Headers& headers) {
    curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown) list = grown;
        return grown != nullptr;
    };
    bool ok = true;
    // curl drops a header written "name:" but sends "name;" as an empty one.
    for (const auto& [name, value] : headers)
        if (name.empty() || !IsSafeHeaderText(name) || !IsSafeHeaderText(value)) return nullptr;
    for (const auto& [name, value] : headers) ok = ok && add(value.empty() ? name + ";" : name + ": " + value);
    if (!Names(headers, "content-type")) ok = ok && add("Content-Type:");
    if (!Names(headers, "accept")) ok = ok && add("Accept:");
    ok = ok && add("Expect:");
    detail::HeaderList owned(list);
    return ok ? std::move(owned) : nullptr;
}

}  // namespace

Response Request(const std::string& method, const std::string& url, const Headers& headers, const std::string& body,
                 long timeoutMs, const TestTrust& trust) {
    detail::Easy easy = detail::OpenRequest(method, url, timeoutMs, trust);
    if (!easy) return {};
    CURL* c = easy.get();
    detail::HeaderList list = BuildHeaderList(headers);
    if (!list) return {};
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    if (method != "GET" && method != "HEAD" && (method == "POST" || !body.empty())) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    }
    Sink sink;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode result = curl_easy_perform(c);
    // A reply cut short is a failure, not a complete answer; only the size cap stops early.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && sink.capped)) return {};
    Response response;
    response.status = detail::StatusOf(c);
    if (response.status == 0) return {};
    response.body = std::move(sink.body);
    return response;
}

}  // namespace net
