#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace admin {

// The admin login lockout, kept for the whole process so that closing and reopening the
// panel gives no fresh guesses. Thread-safe; the password check runs outside the lock
// because it is slow by design.
class LoginGuard {
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::uint64_t()>;

    static constexpr int kFailuresBeforeLock = 5;
    static constexpr std::uint64_t kLockMilliseconds = 30000;

    struct Result {
        bool ok = false;
        int lockedSeconds = 0;  // above 0: refused unchecked, that many seconds left
    };

    explicit LoginGuard(Clock clock);

    // Refuses while locked without calling check; otherwise calls check (no lock held)
    // and counts the outcome: the fifth failure in a row locks, a success clears.
    Result Attempt(const std::function<bool()>& check);

    // The one guard of this process, on the monotonic clock.
    static LoginGuard& ForProcess();

private:
    std::optional<Result> Locked();  // with mutex_ held

    Clock clock_;
    std::mutex mutex_;
    int failCount_ = 0;
    std::uint64_t lockUntil_ = 0;
};

}  // namespace admin
