/*
 * Sizes relay reads to the rate and meters them through a token bucket. Reserve refills by the
 * elapsed time, subtracts the booked bytes and turns any deficit into a wait. Refund returns bytes
 * that went unread.
 */
#include "proxy/token_bucket.h"

#include <algorithm>

namespace proxy {
namespace {

constexpr int64_t kMinReadSize = 2048;
constexpr int64_t kReadBytesPerKbps = 128;  // 1024 bytes / 8
constexpr double kBurstSeconds = 0.25;

double BytesPerSecond(int32_t rateKbps) { return rateKbps * 1024.0; }

}  // namespace

size_t ReadSizeFor(int32_t rateKbps) {
    if (rateKbps <= 0) return kRelayBufferSize;
    // 64-bit: a rate beyond 16 million KB/s would overflow 32 bits here.
    int64_t wanted = std::max(kMinReadSize, int64_t{rateKbps} * kReadBytesPerKbps);
    // At 8 KB/s, 8 × 128 = 1024 is raised to 2048; at 512 KB/s, 65536 is cut to the 32768-byte
    // buffer.
    return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kRelayBufferSize), wanted));
}

double Reserve(TokenBucket& bucket, int64_t nowNs, int32_t rateKbps, size_t bytes) {
    const double elapsed = static_cast<double>(nowNs - bucket.lastNs) / 1e9;
    bucket.lastNs = nowNs;
    const double bytesPerSecond = BytesPerSecond(rateKbps);
    bucket.tokens =
        std::min(bytesPerSecond * kBurstSeconds, bucket.tokens + bytesPerSecond * elapsed) - static_cast<double>(bytes);
    // At 512 KB/s (524288 bytes per second), booking 32768 bytes from an empty bucket leaves
    // −32768 tokens, a wait of 0.0625 s.
    return bucket.tokens < 0 ? -bucket.tokens / bytesPerSecond : 0.0;
}

void Refund(TokenBucket& bucket, int32_t rateKbps, size_t bytes) {
    if (rateKbps <= 0) return;
    bucket.tokens = std::min(BytesPerSecond(rateKbps) * kBurstSeconds, bucket.tokens + static_cast<double>(bytes));
}

}  // namespace proxy
