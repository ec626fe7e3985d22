#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace testing_support {
namespace {

constexpr size_t kChunk = 262144;

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

char PatternByte(uint64_t position) {
    return static_cast<char>((position * 131 + position / 65521 * 7 + (position >> 13)) & 0xff);
}

std::string PatternBytes(uint64_t from, size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = PatternByte(from + i);
    return bytes;
}

struct LoopbackServer::Connection {
    int fd = -1;
    std::string received;  // kRespond: until the head is complete
    bool headDone = false;
    std::string pending;   // bytes waiting to be written
    size_t pendingAt = 0;
    uint64_t bodyLeft = 0;
    uint64_t bodyAt = 0;
    bool peerDone = false;
    bool writeDone = false;
};

LoopbackServer::LoopbackServer(ServerOptions options) : options_(std::move(options)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    const int family = options_.ipv6 ? AF_INET6 : AF_INET;
    listenSocket_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket_ < 0) return;
    sockaddr_storage address {};
    socklen_t length;
    if (options_.ipv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_loopback;
        length = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a4;
    }
    if (::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenSocket_, SOMAXCONN) != 0 ||
        ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    SetNonBlocking(listenSocket_);
    port_ = ntohs(options_.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
    if (thread_.joinable()) {
        char stop = 1;
        (void)!::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {listenSocket_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

std::vector<std::string> LoopbackServer::Heads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return heads_;
}

int LoopbackServer::Accepted() const {
    std::lock_guard<std::mutex> hold(lock_);
    return accepted_;
}

void LoopbackServer::Run() {
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<char> buffer(kChunk);
    while (true) {
        std::vector<pollfd> waiting = {{wake_[0], POLLIN, 0}, {listenSocket_, POLLIN, 0}};
        for (auto& c : connections) {
            short events = c->peerDone ? 0 : POLLIN;
            bool wantsWrite = c->pendingAt < c->pending.size() || c->bodyLeft > 0;
            if (wantsWrite && !c->writeDone) events |= POLLOUT;
            waiting.push_back({c->fd, events, 0});
        }
        if (::poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR) break;
        if (waiting[0].revents) break;
        if (waiting[1].revents & POLLIN) {
            int fd;
            while ((fd = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
                if (options_.receiveBuffer)
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options_.receiveBuffer, sizeof(int));
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                connections.push_back(std::move(c));
                std::lock_guard<std::mutex> hold(lock_);
                ++accepted_;
            }
        }
        for (size_t i = 2; i < waiting.size(); ++i) {
            Connection& c = *connections[i - 2];
            const short revents = waiting[i].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t got = ::recv(c.fd, buffer.data(), buffer.size(), 0);
                if (got > 0) {
                    if (options_.behaviour == Behaviour::kEcho) {
                        c.pending.append(buffer.data(), static_cast<size_t>(got));
                    } else if (options_.behaviour == Behaviour::kRespond && !c.headDone) {
                        c.received.append(buffer.data(), static_cast<size_t>(got));
                        size_t end = c.received.find("\r\n\r\n");
                        if (end != std::string::npos) {
                            c.headDone = true;
                            {
                                std::lock_guard<std::mutex> hold(lock_);
                                heads_.push_back(c.received.substr(0, end + 4));
                            }
                            c.pending = options_.reply;
                            c.bodyLeft = options_.bodyBytes;
                        }
                    }
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    c.peerDone = true;
                    if (got < 0) c.writeDone = true;
                }
            }
            if ((revents & POLLOUT) && !c.writeDone) {
                if (c.pendingAt == c.pending.size() && c.bodyLeft > 0) {
                    size_t n = static_cast<size_t>(std::min<uint64_t>(c.bodyLeft, kChunk));
                    c.pending = PatternBytes(c.bodyAt, n);
                    c.pendingAt = 0;
                    c.bodyAt += n;
                    if (c.bodyLeft != kEndless) c.bodyLeft -= n;
                }
                ssize_t sent = ::send(c.fd, c.pending.data() + c.pendingAt, c.pending.size() - c.pendingAt,
                                      MSG_NOSIGNAL);
                if (sent > 0)
                    c.pendingAt += static_cast<size_t>(sent);
                else if (sent < 0 && errno != EAGAIN && errno != EINTR)
                    c.writeDone = c.peerDone = true;
                if (c.pendingAt == c.pending.size()) {
                    c.pending.clear();
                    c.pendingAt = 0;
                }
            }
            // The answer is complete: end the stream, but read on until the peer has
            // finished too, so that nothing unread turns the close into a reset.
            const bool answered = options_.behaviour == Behaviour::kRespond && c.headDone && c.pending.empty() &&
                                  c.bodyLeft == 0;
            const bool echoed = options_.behaviour == Behaviour::kEcho && c.peerDone && c.pending.empty();
            if (!c.writeDone && (answered || echoed)) {
                ::shutdown(c.fd, SHUT_WR);
                c.writeDone = true;
            }
        }
        std::erase_if(connections, [](const std::unique_ptr<Connection>& c) {
            bool nothingLeft = c->pendingAt == c->pending.size() && c->bodyLeft == 0;
            bool finished = c->peerDone && (c->writeDone || nothingLeft);
            if (finished) ::close(c->fd);
            return finished;
        });
    }
    for (auto& c : connections) ::close(c->fd);
}

}  // namespace testing_support
