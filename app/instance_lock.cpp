#include "app/instance_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "app/file_lock.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

bool MakePrivateFolder(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

std::string InstanceDirPathUnder(const std::string& runtimeDir, const std::string& tmpDir) {
    return !runtimeDir.empty() && runtimeDir.front() == '/' ? runtimeDir + "/vandrel-browser"
                                                            : tmpDir + "/vandrel-browser-" + std::to_string(::getuid());
}

std::optional<std::string> InstanceDirUnder(const std::string& runtimeDir, const std::string& tmpDir) {
    std::string dir = InstanceDirPathUnder(runtimeDir, tmpDir);
    if (!MakePrivateFolder(dir)) return std::nullopt;
    return dir;
}

std::string InstanceDirPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return InstanceDirPathUnder(runtime ? runtime : "", "/tmp");
}

std::optional<std::string> InstanceDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return InstanceDirUnder(runtime ? runtime : "", "/tmp");
}

bool IsInstanceRunning(const std::string& dir) { return IsLockedElsewhere(dir + "/instance.lock"); }

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::Result InstanceLock::TryAcquire(const std::string& dir) {
    if (Held()) return Result::Acquired;
    auto lock = std::make_unique<FileLock>(dir + "/instance.lock", 0600, FileLock::Wait::kNo);
    if (lock->Held()) {
        lock_ = std::move(lock);
        return Result::Acquired;
    }
    return lock->HeldElsewhere() ? Result::HeldElsewhere : Result::Failed;
}

bool InstanceLock::WaitAcquire(const std::string& dir, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        Result r = TryAcquire(dir);
        if (r == Result::Acquired) return true;
        if (r == Result::Failed || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void InstanceLock::Release() { lock_.reset(); }

}  // namespace app
