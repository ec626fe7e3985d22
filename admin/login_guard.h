#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace admin {

// The admin login lockout, kept for the whole process so that closing and reopening the
// panel gives no fresh guesses, and, given a state file, across restarts too. Thread-safe;
// the password check runs outside the lock because it is slow by design.
//
// Times are wall-clock milliseconds, because a restart loses any monotonic clock. A
// customer who moves the clock gains nothing: the time left is never more than the
// longest lock, so a clock set back cannot lock for ever, and a clock set forward ends
// only a lock that was bounded anyway.
class LoginGuard {
public:
    // Milliseconds since the epoch, or of any clock that a restart continues.
    using Clock = std::function<std::uint64_t()>;

    static constexpr int kFailuresBeforeLock = 5;
    // The first lock; each further one in a row doubles it, up to the longest.
    static constexpr std::uint64_t kLockMilliseconds = 30000;
    static constexpr std::uint64_t kLongestLockMilliseconds = 15 * 60000;
    static constexpr const char* kStateFileName = "admin-lockout";

    struct Result {
        bool ok = false;
        int lockedSeconds = 0;  // above 0: refused unchecked, that many seconds left
    };

    // An empty path keeps the state in this process only. With a path the state is read
    // from it on every attempt and written (owner only) when it changes; a damaged file
    // counts as a lock from now (once per process), never as no lock.
    explicit LoginGuard(Clock clock, std::string statePath = {});

    // Refuses while locked without calling check; otherwise calls check (no lock held)
    // and counts the outcome: the fifth failure in a row locks, a success clears.
    Result Attempt(const std::function<bool()>& check);
    // Seconds of the lock left now, 0 when not locked.
    int LockedSeconds();

    // The one guard of this process, on the wall clock, kept in the data folder.
    static LoginGuard& ForProcess();

private:
    std::optional<Result> Locked();  // with mutex_ held
    void Load();                     // with mutex_ held
    void Save();                     // with mutex_ held

    Clock clock_;
    std::string statePath_;
    std::mutex mutex_;
    int failCount_ = 0;
    int lockouts_ = 0;  // locks in a row since the last success
    std::uint64_t lockUntil_ = 0;
    bool damageLocked_ = false;
};

}  // namespace admin
