#include "proxy/pacing.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/clock.h"

namespace proxy {
namespace {

// Waits are slept in slices this long at most, so a new rate reaches every waiter soon.
constexpr int64_t kWaitSliceNs = 100'000'000;

// The budget's clock starts with the process, so the first read finds a full allowance.
const int64_t gProcessStartNs = app::MonotonicNs();

}  // namespace

Pacer::Pacer(int64_t startNs) {
    for (Record& record : records_) record.bucket.lastNs = startNs;
}

Pacer& Pacer::Shared() {
    // Never destroyed: detached connection threads may still pace while the process ends.
    static Pacer* const shared = new Pacer(gProcessStartNs);
    return *shared;
}

double Pacer::Reserve(Direction direction, int32_t rateKbps, size_t bytes, int64_t nowNs) {
    Record& record = records_[static_cast<int>(direction)];
    std::lock_guard<std::mutex> hold(record.lock);
    return proxy::Reserve(record.bucket, nowNs, rateKbps, bytes);
}

void Pacer::Refund(Direction direction, int32_t rateKbps, size_t bytes) {
    Record& record = records_[static_cast<int>(direction)];
    std::lock_guard<std::mutex> hold(record.lock);
    proxy::Refund(record.bucket, rateKbps, bytes);
}

void Pacer::Await(Direction direction, const std::atomic<int32_t>& rateKbps, size_t bytes) {
    int32_t rate = rateKbps.load();
    if (rate <= 0 || bytes == 0) return;
    int64_t now = app::MonotonicNs();
    int64_t dueNs = now + static_cast<int64_t>(Reserve(direction, rate, bytes, now) * 1e9);
    while ((now = app::MonotonicNs()) < dueNs) {
        const int32_t current = rateKbps.load();
        if (current != rate) {
            if (current <= 0) return;
            // What is still owed is bytes; at the new rate they take this long.
            dueNs = now + static_cast<int64_t>(static_cast<double>(dueNs - now) * rate / current);
            rate = current;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(dueNs - now, kWaitSliceNs)));
    }
}

}  // namespace proxy
