#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/files.h"
#include "net/http_client.h"
#include "net/transfer.h"

namespace net {
namespace {

constexpr const char* kPartSuffix = ".part";

struct FileSink {
    CURL* curl = nullptr;
    std::string partPath;
    const ProgressCallback* progress = nullptr;
    std::uint64_t maxBytes = kAnySize;
    int fd = -1;
    bool refused = false;  // not a 200 reply: nothing may be created
    std::uint64_t received = 0;
    std::uint64_t total = 0;

    // The file is made at the first body byte of a 200 reply, so that other replies
    // never create it.
    bool Open() {
        if (fd >= 0) return true;
        if (detail::StatusOf(curl) != kStatusOk) {
            refused = true;
            return false;
        }
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            total = static_cast<std::uint64_t>(length);
        if (total > maxBytes) return false;
        fd = app::CreateFreshFile(partPath, 0644);
        return fd >= 0;
    }

    bool Write(const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    bool Close() {
        if (fd < 0) return true;
        bool ok = ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        fd = -1;
        return ok;
    }

    void Discard() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        ::unlink(partPath.c_str());
    }
};

size_t WriteChunk(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    size_t bytes = size * count;
    if (!sink->Open() || bytes > sink->maxBytes - sink->received || !sink->Write(data, bytes)) return 0;
    sink->received += bytes;
    if (*sink->progress && !(*sink->progress)(sink->received, sink->total)) return 0;
    return bytes;
}

// Whether as many body bytes arrived as the reply announced. curl counts the bytes as
// sent, before decoding, which is what Content-Length describes.
bool ArrivedWhole(CURL* curl) {
    curl_off_t announced = -1, arrived = 0;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) return false;
    if (curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &arrived) != CURLE_OK) return false;
    return announced < 0 || announced == arrived;
}

}  // namespace

bool DownloadFile(const std::string& url, const std::string& targetPath, const ProgressCallback& progress,
                  std::uint64_t maxBytes, const TestTrust& trust) {
    if (targetPath.empty()) return false;
    detail::Easy easy = detail::OpenRequest("GET", url, kDownloadTimeoutMs, trust);
    if (!easy) return false;
    CURL* c = easy.get();
    FileSink sink;
    sink.curl = c;
    sink.partPath = targetPath + kPartSuffix;
    sink.progress = &progress;
    sink.maxBytes = maxBytes;
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadBufferBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteChunk);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode result = curl_easy_perform(c);
    if (sink.refused || result != CURLE_OK || detail::StatusOf(c) != kStatusOk || !ArrivedWhole(c)) {
        // Only a file this call made is removed.
        if (sink.fd >= 0) sink.Discard();
        return false;
    }
    // An empty 200 reply never reached the write step.
    if (!sink.Open() || !sink.Close()) {
        sink.Discard();
        return false;
    }
    if (std::rename(sink.partPath.c_str(), targetPath.c_str()) != 0) {
        ::unlink(sink.partPath.c_str());
        return false;
    }
    return true;
}

}  // namespace net
