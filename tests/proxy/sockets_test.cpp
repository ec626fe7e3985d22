#include "proxy/sockets.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/loopback_server.h"
#include "tests/support/socket_client.h"

namespace proxy {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackServer;

TEST(ConnectToTest, ConnectsWithNoDelay) {
    LoopbackServer echo(testing_support::Echo());
    ASSERT_TRUE(echo.listening());
    int s = ConnectTo("127.0.0.1", std::to_string(echo.port()));
    ASSERT_NE(s, kNoSocket);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay, 1);
    EXPECT_TRUE(SendAll(s, "ping"));
    ::shutdown(s, SHUT_WR);
    EXPECT_EQ(testing_support::ReadUntilClosed(s, 10s).bytes, "ping");
    ::close(s);
}

TEST(ConnectToTest, BracketedIpv6AddressLosesItsBrackets) {
    LoopbackServer echo(testing_support::Echo(true));
    if (!echo.listening()) GTEST_SKIP() << "no IPv6 loopback";
    int s = ConnectTo("[::1]", std::to_string(echo.port()));
    EXPECT_NE(s, kNoSocket);
    CloseSocket(s);
    EXPECT_EQ(ConnectTo("[::1]:" + std::to_string(echo.port()), "443"), kNoSocket);
}

TEST(ConnectToTest, FailuresGiveNoSocket) {
    EXPECT_EQ(ConnectTo("127.0.0.1", std::to_string(testing_support::ClosedLoopbackPort())), kNoSocket);
    EXPECT_EQ(ConnectTo("127.0.0.1", ""), kNoSocket);
    EXPECT_EQ(ConnectTo("127.0.0.1", "99999"), kNoSocket);
    EXPECT_EQ(ConnectTo("", "80"), kNoSocket);
    EXPECT_EQ(ConnectTo("[]", "80"), kNoSocket);
}

TEST(SendAllTest, PeerThatIsGoneIsAFailureNotASignal) {
    LoopbackServer silent(testing_support::Silent());
    ASSERT_TRUE(silent.listening());
    int s = ConnectTo("127.0.0.1", std::to_string(silent.port()));
    ASSERT_NE(s, kNoSocket);
    ::shutdown(s, SHUT_WR);  // the silent server closes when its peer has finished
    // Sending on a socket whose own side is shut down fails at once, without SIGPIPE.
    EXPECT_FALSE(SendAll(s, std::string(1 << 20, 'x')));
    ::close(s);
}

TEST(RecvWithinTest, SilenceBeyondTheLimitIsAFailure) {
    LoopbackServer silent(testing_support::Silent());
    ASSERT_TRUE(silent.listening());
    int s = ConnectTo("127.0.0.1", std::to_string(silent.port()));
    ASSERT_NE(s, kNoSocket);
    char byte;
    EXPECT_EQ(RecvWithin(s, &byte, 1, 50ms), -1);
    ::close(s);
}

}  // namespace
}  // namespace proxy
