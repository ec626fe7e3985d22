#pragma once

#include <cstddef>
#include <cstdint>

namespace proxy {

inline constexpr size_t kRelayBufferSize = 32768;

// Bytes to read at once: an eighth of a second at the limit, at least 2048 and at most
// the relay buffer; the whole buffer when there is no limit (rate 0).
size_t ReadSizeFor(int32_t rateKbps);

// The budget of one direction, shared by every connection. Negative tokens are bytes
// booked by readers that are still waiting for their turn.
struct TokenBucket {
    double tokens = 0;
    int64_t lastNs = 0;
};

// Books bytes a reader is about to read: refills the bucket for the time since its last
// refill (never beyond a quarter of a second's worth), takes the bytes and returns the
// seconds until they are paid for. Booking before reading puts readers in line: each
// waits for everything booked before it, so a reader with one booking at a time never
// waits longer than the bookings of all active readers take at the rate.
double Reserve(TokenBucket& bucket, int64_t nowNs, int32_t rateKbps, size_t bytes);

// Gives back booked bytes that were not read, up to the quarter-second allowance.
void Refund(TokenBucket& bucket, int32_t rateKbps, size_t bytes);

}  // namespace proxy
