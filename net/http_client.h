#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// A small synchronous HTTP(S) client. Every call blocks its thread and owns its own
// transfer from start to end, so calls from many threads at once need no lock.
namespace net {

inline constexpr std::int32_t kStatusOk = 200;
// The in-memory reply stops growing once it is longer than this.
inline constexpr std::size_t kMaxBodyBytes = 0x1000000;
inline constexpr std::size_t kDownloadBufferBytes = 0x40000;
inline constexpr long kDownloadTimeoutMs = 30000;
// Longest host name and longest path and query the client accepts.
inline constexpr std::size_t kMaxHostChars = 255;
inline constexpr std::size_t kMaxPathChars = 4095;

struct Response {
    std::int32_t status = 0;  // 0 when no complete reply was received
    std::string body;         // decoded from gzip or deflate; empty with status 0
};

// Sent in list order, each as "name: value".
using Headers = std::vector<std::pair<std::string, std::string>>;

// Called once per chunk written: bytes written so far and Content-Length (0 when unknown).
// False cancels the download.
using ProgressCallback = std::function<bool(std::uint64_t received, std::uint64_t total)>;

// Tests only: a certificate authority file trusted for this one call instead of the
// system's. Certificates are never left unchecked.
struct TestTrust {
    std::string caFile;
};

// One request; every redirect is followed. The time-out bounds connecting and any stall of
// the transfer, not its whole length. A reply longer than kMaxBodyBytes is cut after the
// chunk that passes the limit and still returned with its status.
[[nodiscard]] Response Request(const std::string& method, const std::string& url, const Headers& headers,
                               const std::string& body, long timeoutMs, const TestTrust& trust = {});

inline constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

// GET into targetPath through targetPath + ".part". True only when the reply was 200 and
// the whole body is now under targetPath; otherwise nothing is left behind and an older
// file under targetPath is untouched. A reply longer than maxBytes (announced or as it
// arrives) is stopped before any byte past the limit is written. The ".part" file is made
// fresh: whatever was at its path, a planted link included, is unlinked, never followed.
[[nodiscard]] bool DownloadFile(const std::string& url, const std::string& targetPath,
                                const ProgressCallback& progress, std::uint64_t maxBytes = kAnySize,
                                const TestTrust& trust = {});

}  // namespace net
