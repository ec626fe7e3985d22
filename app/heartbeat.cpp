#include "app/heartbeat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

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
    if (notifyFd_ >= 0) ::close(notifyFd_);
}

bool Heartbeat::NotifyTo(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() < 2 || socketPath.size() >= sizeof address.sun_path ||
        (socketPath[0] != '/' && socketPath[0] != '@'))
        return false;
    socketPath.copy(address.sun_path, socketPath.size());
    if (socketPath[0] == '@') address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (notifyFd_ >= 0) ::close(notifyFd_);
    notifyFd_ = fd;
    notifyAddress_ = address;
    notifyLength_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath.size());
    Beat();
    return true;
}

void Heartbeat::Beat() const {
    if (fd_ >= 0) ::futimens(fd_, nullptr);
    if (notifyFd_ >= 0) {
        static constexpr char kAlive[] = "WATCHDOG=1";
        (void)::sendto(notifyFd_, kAlive, sizeof kAlive - 1, MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&notifyAddress_), notifyLength_);
    }
}

std::string TakeNotifySocket() {
    const char* value = std::getenv("NOTIFY_SOCKET");
    std::string socket = value ? value : "";
    ::unsetenv("NOTIFY_SOCKET");
    return socket;
}

}  // namespace app
