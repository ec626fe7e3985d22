#include "tests/proxy/proxy_fixture.h"

#include <cctype>
#include <thread>

#include "tests/support/socket_client.h"

namespace proxy {

int ProxyTest::Open(const std::string& text) {
    int fd = testing_support::ConnectLoopback(proxy_->port());
    EXPECT_GE(fd, 0);
    if (fd >= 0 && !text.empty()) {
        EXPECT_TRUE(testing_support::SendText(fd, text));
    }
    return fd;
}

std::string ConnectLine(const std::string& target) {
    return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
}

std::string ConnectLine(int port) { return ConnectLine("127.0.0.1:" + std::to_string(port)); }

testing_support::ReadResult ReadAnswer(int fd, std::chrono::milliseconds within) {
    testing_support::ReadResult got;
    while (!got.closed && got.bytes.find("\r\n\r\n") == std::string::npos) {
        auto piece = testing_support::ReadUntilClosed(fd, within, 1);
        if (piece.bytes.empty() && !piece.closed) return got;
        got.bytes += piece.bytes;
        got.closed = piece.closed;
    }
    if (got.closed) return got;
    const size_t headEnd = got.bytes.find("\r\n\r\n") + 4;
    std::string lower = got.bytes;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos || at > headEnd) return got;
    const size_t length = std::stoul(got.bytes.substr(at + 17));
    auto body = testing_support::ReadUntilClosed(fd, within, length);
    got.bytes += body.bytes;
    got.closed = body.closed;
    return got;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace proxy
