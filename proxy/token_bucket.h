#pragma once

#include <cstddef>
#include <cstdint>

namespace proxy {

inline constexpr size_t kRelayBufferSize = 32768;

// Bytes to read at once: an eighth of a second at the limit, at least 2048 and at most
// the relay buffer; the whole buffer when there is no limit (rate 0).
size_t ReadSizeFor(int32_t rateKbps);

// The budget of one direction, shared by every connection. Negative tokens are debt.
struct TokenBucket {
    double tokens = 0;
    int64_t lastNs = 0;
};

// Refills the bucket for the time since its last refill (never beyond a quarter of a
// second's worth), takes the bytes just read and returns the seconds the reader owes.
double Charge(TokenBucket& bucket, int64_t nowNs, int32_t rateKbps, size_t bytes);

// The pause for a debt: at most 5 s, in whole milliseconds.
int64_t PauseMsFor(double waitSeconds);

}  // namespace proxy
