#include "admin/login_guard.h"

#include <time.h>

namespace admin {
namespace {

std::uint64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace

LoginGuard::LoginGuard(Clock clock) : clock_(std::move(clock)) {}

std::optional<LoginGuard::Result> LoginGuard::Locked() {
    const std::uint64_t now = clock_();
    if (now >= lockUntil_) return std::nullopt;
    return Result{false, static_cast<int>((lockUntil_ - now) / 1000 + 1)};
}

LoginGuard::Result LoginGuard::Attempt(const std::function<bool()>& check) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::optional<Result> locked = Locked()) return *locked;
    }
    const bool right = check();
    std::lock_guard<std::mutex> lock(mutex_);
    // Another attempt may have locked while this one was being checked.
    if (std::optional<Result> locked = Locked()) return *locked;
    if (right) {
        failCount_ = 0;
        return {true, 0};
    }
    if (++failCount_ >= kFailuresBeforeLock) {
        lockUntil_ = clock_() + kLockMilliseconds;
        failCount_ = 0;
    }
    return {false, 0};
}

LoginGuard& LoginGuard::ForProcess() {
    static LoginGuard guard(MonotonicMilliseconds);
    return guard;
}

}  // namespace admin
