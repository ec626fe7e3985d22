#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "proxy/token_bucket.h"

namespace proxy {

enum class Direction { kDownload = 0, kUpload = 1 };  // towards the engine / towards the server

// Two token buckets, one per direction, each under its own mutex, held only for the
// arithmetic. Reserve and Refund are the bookkeeping alone; Await also sleeps until the
// booked bytes are due, outside the lock, so connections never wait on each other's
// bookkeeping.
class Pacer {
public:
    explicit Pacer(int64_t startNs);

    // The process-wide budget every proxied connection shares.
    static Pacer& Shared();

    double Reserve(Direction direction, int32_t rateKbps, size_t bytes, int64_t nowNs);
    void Refund(Direction direction, int32_t rateKbps, size_t bytes);

    // Books bytes about to be read at the current rate and sleeps until they are due. A
    // rate change while waiting rescales what is left of the wait; no limit ends it.
    void Await(Direction direction, const std::atomic<int32_t>& rateKbps, size_t bytes);

private:
    struct Record {
        std::mutex lock;
        TokenBucket bucket;
    };
    Record records_[2];
};

}  // namespace proxy
