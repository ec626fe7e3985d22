/*
 * Helpers shared by the proxy tests: client connections to the started proxy, CONNECT heads, a
 * loopback listener, reading one framed answer, and polling. ReadAnswer asks for one byte at a
 * time until the head ends, so it never takes bytes of a following answer, then reads exactly the
 * Content-Length body.
 */
#include "tests/proxy/proxy_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <thread>

#include "tests/support/socket_client.h"

namespace proxy {

int ProxyTest::Open(const std::string& text) {
    int fd = testing_support::ConnectLoopback(proxy_->port());
    EXPECT_GE(fd, 0);
    // An empty text sends nothing, leaving a silent connection.
    if (fd >= 0 && !text.empty()) {
        EXPECT_TRUE(testing_support::SendText(fd, text));
    }
    return fd;
}

std::string ConnectLine(const std::string& target) {
    return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
}

int ListenOnLoopback(int backlog, int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the address lets the system choose; getsockname reads the chosen port back. On any
    // failing step the socket is closed, -1 returned and `port` left unchanged.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

std::string ConnectLine(int port) { return ConnectLine("127.0.0.1:" + std::to_string(port)); }

testing_support::ReadResult ReadAnswer(int fd, std::chrono::milliseconds within) {
    testing_support::ReadResult got;
    while (!got.closed && got.bytes.find("\r\n\r\n") == std::string::npos) {
        auto piece = testing_support::ReadUntilClosed(fd, within, 1);
        // Neither a byte nor a close came within the time: what was read so far is returned.
        if (piece.bytes.empty() && !piece.closed) return got;
        got.bytes += piece.bytes;
        got.closed = piece.closed;
    }
    if (got.closed) return got;
    const size_t headEnd = got.bytes.find("\r\n\r\n") + 4;
    std::string lower = got.bytes;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\ncontent-length:");
    // The leading CRLF matches the field only at a line start; a match past the head is body text
    // and is ignored.
    if (at == std::string::npos || at > headEnd) return got;
    // 17 is the length of "\r\ncontent-length:"; stoul skips the blank after the colon, so
    // "Content-Length: 5" gives 5.
    const size_t length = std::stoul(got.bytes.substr(at + 17));
    auto body = testing_support::ReadUntilClosed(fd, within, length);
    got.bytes += body.bytes;
    got.closed = body.closed;
    return got;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    // The condition is checked before the deadline each round, so one true at once passes even
    // with no time left.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace proxy
