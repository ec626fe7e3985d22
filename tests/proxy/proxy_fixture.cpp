#include "tests/proxy/proxy_fixture.h"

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

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace proxy
