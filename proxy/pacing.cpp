#include "proxy/pacing.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace proxy {

int64_t MonotonicNs() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

Pacer::Pacer(int64_t startNs) {
    for (Record& record : records_) record.bucket.lastNs = startNs;
}

namespace {

// The budget's clock starts with the process, so the first read finds a full allowance.
const int64_t gProcessStartNs = MonotonicNs();

}  // namespace

Pacer& Pacer::Shared() {
    // Never destroyed: detached connection threads may still pace while the process ends.
    static Pacer* const shared = new Pacer(gProcessStartNs);
    return *shared;
}

double Pacer::Charge(Direction direction, int32_t rateKbps, size_t bytes, int64_t nowNs) {
    Record& record = records_[static_cast<int>(direction)];
    std::lock_guard<std::mutex> hold(record.lock);
    return proxy::Charge(record.bucket, nowNs, rateKbps, bytes);
}

void Pacer::Pace(Direction direction, int32_t rateKbps, size_t bytes) {
    if (rateKbps <= 0) return;
    int64_t pauseMs = PauseMsFor(Charge(direction, rateKbps, bytes, MonotonicNs()));
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
}

}  // namespace proxy
