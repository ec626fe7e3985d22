#include "app/hand_off.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// A client that opened the socket must finish its frame within this time.
constexpr std::chrono::milliseconds kClientFrameLimit{2000};

void PutLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

uint32_t GetLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool FillSockaddr(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads exactly n bytes before the deadline; false on close, error or time-out.
bool ReadExactly(int fd, char* out, size_t n, Clock::time_point deadline) {
    while (n > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        ssize_t got = ::read(fd, out, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool SendAllBytes(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string EncodeHandoffFrame(const std::string& forwardLine) {
    std::string frame;
    PutLe32(frame, kHandoffTag);
    PutLe32(frame, static_cast<uint32_t>(forwardLine.size()));
    frame += forwardLine;
    return frame;
}

bool SendHandoff(const std::string& socketPath, const std::string& forwardLine, int tries,
                 std::chrono::milliseconds pause) {
    sockaddr_un addr;
    if (!FillSockaddr(socketPath, addr)) return false;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(pause);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            continue;
        }
        bool sent = SendAllBytes(fd, EncodeHandoffFrame(forwardLine));
        if (sent) {
            // Wait for the receiver to close, so that the frame was taken before we exit.
            ::shutdown(fd, SHUT_WR);
            char sink;
            ReadExactly(fd, &sink, 1, Clock::now() + kHandoffReplyWait);
        }
        ::close(fd);
        return sent;
    }
    return false;
}

HandoffServer::~HandoffServer() { Stop(); }

bool HandoffServer::Start(const std::string& socketPath, Receiver receiver) {
    sockaddr_un addr;
    if (listenFd_ >= 0 || !FillSockaddr(socketPath, addr)) return false;
    // Only the holder of the instance lock starts a server, so a socket file still here
    // was left by a browser that did not end cleanly.
    ::unlink(socketPath.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(socketPath.c_str());
        return false;
    }
    path_ = socketPath;
    receiver_ = std::move(receiver);
    listenFd_ = fd;
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void HandoffServer::Stop() {
    if (listenFd_ < 0) return;
    char byte = 0;
    (void)!::write(wakeWrite_, &byte, 1);
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    listenFd_ = wakeRead_ = wakeWrite_ = -1;
    ::unlink(path_.c_str());
}

void HandoffServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        HandleClient(client);
        ::close(client);
    }
}

void HandoffServer::HandleClient(int client) {
    const auto deadline = Clock::now() + kClientFrameLimit;
    unsigned char head[8];
    if (!ReadExactly(client, reinterpret_cast<char*>(head), sizeof head, deadline)) return;
    if (GetLe32(head) != kHandoffTag) return;
    uint32_t size = GetLe32(head + 4);
    if (size > kHandoffMaxBytes) return;
    std::string text(size, '\0');
    if (size > 0 && !ReadExactly(client, text.data(), size, deadline)) return;
    receiver_(std::move(text));
}

}  // namespace app
