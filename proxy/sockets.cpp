#include "proxy/sockets.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace proxy {
namespace {

constexpr size_t kSendPiece = 1048576;

}  // namespace

int ConnectTo(const std::string& host, const std::string& port) {
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(name.c_str(), port.c_str(), &hints, &addresses) != 0) return kNoSocket;
    int connected = kNoSocket;
    for (addrinfo* a = addresses; a && connected == kNoSocket; a = a->ai_next) {
        int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) continue;
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0)
            connected = s;
        else
            ::close(s);
    }
    ::freeaddrinfo(addresses);
    if (connected != kNoSocket) {
        int on = 1;
        ::setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return connected;
}

bool SendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a vanished peer is a failed send, not a signal that ends the process.
        ssize_t sent = ::send(socket, bytes.data(), std::min(bytes.size(), kSendPiece), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

long RecvWithin(int socket, char* buffer, size_t size, std::chrono::milliseconds idleLimit) {
    pollfd waiting {socket, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, static_cast<int>(idleLimit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    ssize_t got;
    do {
        got = ::recv(socket, buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

void CloseSocket(int socket) {
    if (socket != kNoSocket) ::close(socket);
}

}  // namespace proxy
