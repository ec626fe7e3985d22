#include "app/heartbeat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

bool Heartbeat::Open(const std::string& dir) {
    const std::string path = dir + "/" + kHeartbeatFile;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    Beat();
    return true;
}

Heartbeat::~Heartbeat() {
    if (fd_ >= 0) ::close(fd_);
}

void Heartbeat::Beat() const {
    if (fd_ >= 0) ::futimens(fd_, nullptr);
}

}  // namespace app
