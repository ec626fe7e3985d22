#include "admin/login_guard.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <sstream>

#include "app/files.h"
#include "app/folders.h"

namespace admin {
namespace {

// The state file is three numbers on one line; anything longer is not ours.
constexpr std::uint64_t kMaxStateBytes = 128;
constexpr int kMaxLockouts = 64;

std::uint64_t WallMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

std::uint64_t LockLength(int lockouts) {
    std::uint64_t length = LoginGuard::kLockMilliseconds;
    for (int i = 1; i < lockouts && length < LoginGuard::kLongestLockMilliseconds; ++i) length *= 2;
    return std::min(length, LoginGuard::kLongestLockMilliseconds);
}

struct State {
    int failCount = 0;
    int lockouts = 0;
    std::uint64_t lockUntil = 0;
};

// "failures lockouts until\n", decimal; nullopt for anything else.
std::optional<State> ParseState(const std::string& text) {
    State state;
    std::uint64_t numbers[3] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != ' ') return std::nullopt;
            ++at;
        }
        auto [next, error] = std::from_chars(at, end, numbers[i]);
        if (error != std::errc() || next == at) return std::nullopt;
        at = next;
    }
    if (end - at != 1 || *at != '\n') return std::nullopt;
    if (numbers[0] >= LoginGuard::kFailuresBeforeLock || numbers[1] > kMaxLockouts) return std::nullopt;
    state.failCount = static_cast<int>(numbers[0]);
    state.lockouts = static_cast<int>(numbers[1]);
    state.lockUntil = numbers[2];
    return state;
}

}  // namespace

LoginGuard::LoginGuard(Clock clock, std::string statePath) : clock_(std::move(clock)), statePath_(std::move(statePath)) {}

void LoginGuard::Load() {
    if (statePath_.empty()) return;
    const app::ReadResult read = app::ReadOwnFile(statePath_, kMaxStateBytes);
    // A file removed while this process runs unlocks nothing it holds.
    if (read.status == app::ReadStatus::Absent) return;
    const std::uint64_t now = clock_();
    if (read.status == app::ReadStatus::Read) {
        std::optional<State> state = ParseState(read.bytes);
        // A lock beyond the longest is planted, or the clock was set back: damaged too.
        if (state && state->lockUntil <= now + kLongestLockMilliseconds) {
            failCount_ = state->failCount;
            lockouts_ = state->lockouts;
            lockUntil_ = std::max(lockUntil_, state->lockUntil);
            return;
        }
    }
    // Damaged or planted: one lock of the usual length from now, written back sound. Once
    // per process, so that a file that cannot be replaced never locks for ever.
    if (damageLocked_) return;
    damageLocked_ = true;
    failCount_ = 0;
    lockouts_ = std::max(lockouts_, 1);
    lockUntil_ = now + LockLength(lockouts_);
    Save();
}

void LoginGuard::Save() {
    if (statePath_.empty()) return;
    std::ostringstream text;
    text << failCount_ << ' ' << lockouts_ << ' ' << lockUntil_ << '\n';
    // A state that cannot be written still holds in this process.
    (void)app::WriteFileAtomic(statePath_, text.str(), 0600);
}

std::optional<LoginGuard::Result> LoginGuard::Locked() {
    const std::uint64_t now = clock_();
    if (now >= lockUntil_) return std::nullopt;
    const std::uint64_t left = std::min(lockUntil_ - now, kLongestLockMilliseconds);
    return Result{false, static_cast<int>(left / 1000 + 1)};
}

int LoginGuard::LockedSeconds() {
    std::lock_guard<std::mutex> lock(mutex_);
    Load();
    std::optional<Result> locked = Locked();
    return locked ? locked->lockedSeconds : 0;
}

LoginGuard::Result LoginGuard::Attempt(const std::function<bool()>& check) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Load();
        if (std::optional<Result> locked = Locked()) return *locked;
    }
    const bool right = check();
    std::lock_guard<std::mutex> lock(mutex_);
    Load();
    // Another attempt may have locked while this one was being checked.
    if (std::optional<Result> locked = Locked()) return *locked;
    if (right) {
        const bool changed = failCount_ != 0 || lockouts_ != 0;
        failCount_ = 0;
        lockouts_ = 0;
        if (changed) Save();
        return {true, 0};
    }
    if (++failCount_ >= kFailuresBeforeLock) {
        lockouts_ = std::min(lockouts_ + 1, kMaxLockouts);
        lockUntil_ = clock_() + LockLength(lockouts_);
        failCount_ = 0;
    }
    Save();
    return {false, 0};
}

LoginGuard& LoginGuard::ForProcess() {
    static LoginGuard guard(WallMilliseconds, app::DataDir() + "/" + kStateFileName);
    return guard;
}

}  // namespace admin
