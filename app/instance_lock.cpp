#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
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
    if (fd_ >= 0) return Result::Acquired;
    const std::string path = dir + "/instance.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return Result::Acquired;
    }
    int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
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

void InstanceLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing drops the flock
        fd_ = -1;
    }
}

}  // namespace app
