#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "proxy/token_bucket.h"

namespace proxy {

enum class Direction { kDownload = 0, kUpload = 1 };  // towards the engine / towards the server

// Two token buckets, one per direction, each under its own mutex, held only for the
// arithmetic. Charge is the bookkeeping alone; Pace also sleeps off the debt, outside
// the lock, so connections never wait on each other's pauses.
class Pacer {
public:
    explicit Pacer(int64_t startNs);

    // The process-wide budget every proxied connection shares.
    static Pacer& Shared();

    double Charge(Direction direction, int32_t rateKbps, size_t bytes, int64_t nowNs);
    void Pace(Direction direction, int32_t rateKbps, size_t bytes);

private:
    struct Record {
        std::mutex lock;
        TokenBucket bucket;
    };
    Record records_[2];
};

int64_t MonotonicNs();

}  // namespace proxy
