#include "proxy/throttling_proxy.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "proxy/request_head.h"
#include "tests/proxy/proxy_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_client.h"
#include "tests/support/temp_dir.h"

namespace proxy {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackServer;
using testing_support::PatternBytes;
using testing_support::ReadUntilClosed;
using testing_support::SendText;

constexpr auto kWithin = 10s;

const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
// A forwarded answer as the engine gets it: told that the connection carries nothing more.
const std::string kOkAnswer = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello";

TEST_F(ProxyTest, TunnelPassesBytesBothWaysUnchangedIncludingEarlyData) {
    LoopbackServer echo(testing_support::Echo());
    ASSERT_TRUE(echo.listening());
    const std::string early("\x16\x03\x01\0\x05\r\n\r\nearly", 14);
    const std::string payload = PatternBytes(0, 1 << 20);

    int client = Open(ConnectLine(echo.port()) + early);
    // The echo comes back while we still send, so reading and writing run side by side.
    std::thread writer([&] {
        EXPECT_TRUE(SendText(client, payload));
        ::shutdown(client, SHUT_WR);
    });
    auto got = ReadUntilClosed(client, kWithin);
    writer.join();
    ::close(client);

    EXPECT_TRUE(got.closed);
    ASSERT_EQ(got.bytes.size(), kTunnelAccepted.size() + early.size() + payload.size());
    EXPECT_EQ(got.bytes.substr(0, kTunnelAccepted.size()), kTunnelAccepted);
    EXPECT_EQ(got.bytes.substr(kTunnelAccepted.size(), early.size()), early);
    EXPECT_TRUE(got.bytes.substr(kTunnelAccepted.size() + early.size()) == payload);
}

TEST_F(ProxyTest, TunnelToClosedPortGetsTheRefusalAndIsClosed) {
    int client = Open(ConnectLine(testing_support::ClosedLoopbackPort()));
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);
    EXPECT_EQ(got.bytes, kTunnelRefused);
    EXPECT_TRUE(got.closed);
}

TEST_F(ProxyTest, BracketedIpv6TargetWithPortIsRefused) {
    LoopbackServer echo(testing_support::Echo(true));
    if (!echo.listening()) GTEST_SKIP() << "no IPv6 loopback";

    int client = Open(ConnectLine("[::1]:" + std::to_string(echo.port())));
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);
    EXPECT_EQ(got.bytes, kTunnelRefused);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(echo.Accepted(), 0);
}

TEST_F(ProxyTest, AbsoluteFormGetReachesItsPortInOriginFormWithTheClosingHeader) {
    LoopbackServer server(testing_support::Respond(kOkReply));
    ASSERT_TRUE(server.listening());
    const std::string host = "127.0.0.1:" + std::to_string(server.port());

    int client = Open("GET http://user:pw@" + host + "/a?b#frag HTTP/1.1\r\nHost: " + host +
                      "\r\nProxy-Connection: keep-alive\r\nConnection: keep-alive\r\nAccept: */*\r\n\r\n");
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);

    EXPECT_EQ(got.bytes, kOkAnswer);
    EXPECT_TRUE(got.closed);
    ASSERT_EQ(server.Heads().size(), 1u);
    EXPECT_EQ(server.Heads()[0], "GET /a?b HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

TEST_F(ProxyTest, RequestBodyFollowsTheRewrittenHeadWhole) {
    LoopbackServer echo(testing_support::Echo());
    ASSERT_TRUE(echo.listening());
    const std::string body = PatternBytes(7, 200000);

    int client = Open("POST http://127.0.0.1:" + std::to_string(echo.port()) + "/up HTTP/1.1\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 1000));
    std::thread writer([&] {
        EXPECT_TRUE(SendText(client, body.substr(1000)));
        ::shutdown(client, SHUT_WR);
    });
    auto got = ReadUntilClosed(client, kWithin);
    writer.join();
    ::close(client);

    // The echo's first line stands where a status line would, and is followed by the close.
    const std::string head =
        "POST /up HTTP/1.1\r\nConnection: close\r\nContent-Length: 200000\r\nConnection: close\r\n\r\n";
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.bytes == head + body) << got.bytes.substr(0, 200);
}

// A client that sends another request on the same connection, at once or after the answer,
// would reach the first request's server with it, unjudged: it goes nowhere.
TEST_F(ProxyTest, OnlyTheFirstRequestOfAConnectionAndItsBodyReachTheServer) {
    LoopbackServer echo(testing_support::Echo());
    ASSERT_TRUE(echo.listening());
    const std::string at = "http://127.0.0.1:" + std::to_string(echo.port());

    int client = Open("POST " + at + "/first HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody" + "GET " + at +
                      "/pipelined HTTP/1.1\r\nHost: blocked.example\r\n\r\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(SendText(client, "GET http://blocked.example/reused HTTP/1.1\r\nHost: blocked.example\r\n\r\n"));
    ::shutdown(client, SHUT_WR);
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);

    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes,
              "POST /first HTTP/1.1\r\nConnection: close\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody");
}

// A server that switches protocols on any request, then sends back what it receives.
class SwitchingServer {
public:
    SwitchingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) return;
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && ::recv(peer, &c, 1, 0) == 1) head += c;
            SendText(peer, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
            char piece[4096];
            for (ssize_t got; (got = ::recv(peer, piece, sizeof piece, 0)) > 0;)
                SendText(peer, std::string_view(piece, static_cast<size_t>(got)));
            ::close(peer);
        });
    }
    ~SwitchingServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A WebSocket handshake through the proxy, then more bytes from the client; what came back
// by the close.
testing_support::ReadResult HandshakeThenSend(int client, const std::string& more) {
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(SendText(client, more));
    ::shutdown(client, SHUT_WR);
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);
    return got;
}

std::string Handshake(int port) {
    return "GET http://127.0.0.1:" + std::to_string(port) +
           "/chat HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
}

TEST_F(ProxyTest, AWebSocketCarriesBothWaysOnceTheServerSwitchesProtocols) {
    SwitchingServer server;
    ASSERT_NE(server.port(), 0);
    auto got = HandshakeThenSend(Open(Handshake(server.port())), "frames");
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\nframes");
}

// A server that answers a handshake without switching keeps the connection to one exchange.
TEST_F(ProxyTest, AWebSocketHandshakeTheServerRefusesCarriesNothingMore) {
    LoopbackServer echo(testing_support::Echo());
    ASSERT_TRUE(echo.listening());
    auto got = HandshakeThenSend(Open(Handshake(echo.port())), "GET http://blocked.example/ HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, "GET /chat HTTP/1.1\r\nConnection: close\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
}

TEST_F(ProxyTest, ClientThatHalfClosesAfterItsRequestStillGetsTheWholeAnswer) {
    LoopbackServer server(testing_support::Respond("HTTP/1.0 200 OK\r\n\r\n", 300000));
    ASSERT_TRUE(server.listening());

    int client = Open("GET http://127.0.0.1:" + std::to_string(server.port()) + "/ HTTP/1.0\r\n\r\n");
    ::shutdown(client, SHUT_WR);
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);

    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.bytes == "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + PatternBytes(0, 300000));
}

TEST_F(ProxyTest, UnreachableServerGetsThe66ByteRefusal) {
    int client = Open("GET http://127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()) +
                      "/x HTTP/1.1\r\nHost: x\r\n\r\n");
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);
    EXPECT_EQ(got.bytes, kRequestRefused);
    EXPECT_EQ(got.bytes.size(), 66u);
    EXPECT_TRUE(got.closed);
}

struct RejectedCase {
    const char* name;
    std::string request;  // "PORT" stands for the server's port
};

void PrintTo(const RejectedCase& c, std::ostream* out) { *out << c.name; }

class RejectedRequestTest : public ProxyTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedRequestTest, IsClosedWithoutAnAnswer) {
    LoopbackServer server(testing_support::Respond(kOkReply));
    ASSERT_TRUE(server.listening());
    std::string request = GetParam().request;
    if (size_t at = request.find("PORT"); at != std::string::npos) request.replace(at, 4, std::to_string(server.port()));

    int client = ProxyTest::Open("");
    (void)SendText(client, request);  // the proxy may close while a long head is still being sent
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);

    EXPECT_EQ(got.bytes, "");
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(server.Accepted(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedRequestTest,
    ::testing::Values(
        RejectedCase{"TwoSpacesAfterMethod", "GET  http://127.0.0.1:PORT/ HTTP/1.1\r\n\r\n"},
        RejectedCase{"TwoPieces", "GET http://127.0.0.1:PORT/\r\n\r\n"},
        RejectedCase{"OriginForm", "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"},
        RejectedCase{"HeadOverTheLimit", "GET http://127.0.0.1:PORT/ HTTP/1.1\r\nX: " + std::string(100000, 'a')},
        RejectedCase{"CompleteHeadFoundTooLate",
                     "GET http://127.0.0.1:PORT/ HTTP/1.1\r\nX: " + std::string(100000, 'a') + "\r\n\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProxyTest, LongHeadWithinTheLimitIsForwarded) {
    LoopbackServer server(testing_support::Respond(kOkReply));
    ASSERT_TRUE(server.listening());
    const std::string header = "X-Long: " + std::string(60000, 'a') + "\r\n";

    int client = Open("GET http://127.0.0.1:" + std::to_string(server.port()) + "/ HTTP/1.1\r\n" + header + "\r\n");
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);

    EXPECT_EQ(got.bytes, kOkAnswer);
    ASSERT_EQ(server.Heads().size(), 1u);
    EXPECT_EQ(server.Heads()[0], "GET / HTTP/1.1\r\n" + header + "Connection: close\r\n\r\n");
}

TEST_F(ProxyTest, SetRateReturnsThePreviousRateAndTreatsNegativeAsNoLimit) {
    EXPECT_EQ(proxy_->SetRate(512), 0);
    EXPECT_EQ(proxy_->SetRate(-3), 512);
    EXPECT_EQ(proxy_->Rate(), 0);
}

TEST_F(ProxyTest, FirstConnectionLogsTheRateOnce) {
    proxy_->SetRate(100);
    for (int i = 0; i < 2; ++i) {
        int client = Open("junk\r\n\r\n");
        ReadUntilClosed(client, kWithin);
        ::close(client);
    }
    std::string log = testing_support::ReadText(app::DataDir() + "/browser.log");
    EXPECT_NE(log.find("  Speed limit active: 100 KB/s\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Speed limit active"), log.rfind("Speed limit active"));
}

TEST_F(ProxyTest, SpeedLimitLineWaitsForAConnectionUnderALimit) {
    auto connect = [&] {
        int client = Open("junk\r\n\r\n");
        ReadUntilClosed(client, kWithin);
        ::close(client);
    };
    connect();
    const std::string log = app::DataDir() + "/browser.log";
    EXPECT_EQ(testing_support::ReadText(log).find("Speed limit active"), std::string::npos);
    proxy_->SetRate(64);
    connect();
    connect();
    const std::string text = testing_support::ReadText(log);
    EXPECT_NE(text.find("  Speed limit active: 64 KB/s\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Speed limit active"), text.rfind("Speed limit active"));
}

TEST(ThrottlingProxyLifetimeTest, NotStartedHasPortZero) {
    ThrottlingProxy idle;
    EXPECT_EQ(idle.port(), 0);
}

TEST(ThrottlingProxyLifetimeTest, DestroyedProxyStopsListening) {
    int port;
    {
        ThrottlingProxy proxy;
        ASSERT_TRUE(proxy.Start());
        port = proxy.port();
        EXPECT_TRUE(proxy.Start());
        EXPECT_EQ(proxy.port(), port);
    }
    EXPECT_EQ(testing_support::ConnectLoopback(port), -1);
}

}  // namespace
}  // namespace proxy
