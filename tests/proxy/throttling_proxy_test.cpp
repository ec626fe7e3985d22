#include "proxy/throttling_proxy.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "policy/compiled_policy.h"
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

// A self-delimited answer passes as the server sent it; the connection stays open.
const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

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

TEST_F(ProxyTest, AbsoluteFormGetReachesItsPortInOriginFormWithoutHopByHopHeaders) {
    LoopbackServer server(testing_support::Respond(kOkReply));
    ASSERT_TRUE(server.listening());
    const std::string host = "127.0.0.1:" + std::to_string(server.port());

    int client = Open("GET http://user:pw@" + host + "/a?b#frag HTTP/1.1\r\nHost: " + host +
                      "\r\nProxy-Connection: keep-alive\r\nConnection: keep-alive\r\nAccept: */*\r\n\r\n");
    auto got = ReadAnswer(client, kWithin);
    ::close(client);

    EXPECT_EQ(got.bytes, kOkReply);
    EXPECT_FALSE(got.closed);
    ASSERT_EQ(server.Heads().size(), 1u);
    EXPECT_EQ(server.Heads()[0], "GET /a?b HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\n\r\n");
}

// A server that switches protocols on any request, then sends back what it receives.
class SwitchingServer {
public:
    SwitchingServer() {
        listener_ = ListenOnLoopback(1, port_);
        if (listener_ < 0) return;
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

// A handshake the server answers without switching is an ordinary exchange: what the client
// sends next is a request of its own, judged like any other, not bytes for that server.
TEST_F(ProxyTest, AWebSocketHandshakeTheServerRefusesLeavesTheNextRequestJudged) {
    const std::string refusal = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    LoopbackServer server(testing_support::Respond(refusal));
    ASSERT_TRUE(server.listening());
    proxy_->SetPolicy(std::make_shared<const policy::CompiledPolicy>(
        nlohmann::json{{"blocked_sites", {"blocked.example"}}}));
    auto got = HandshakeThenSend(Open(Handshake(server.port())),
                                 "GET http://blocked.example/ HTTP/1.1\r\nUpgrade: websocket\r\n\r\n");
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, refusal + std::string(kRequestForbidden));
    EXPECT_EQ(server.Accepted(), 1);
    ASSERT_EQ(server.Heads().size(), 1u);
    EXPECT_EQ(server.Heads()[0], "GET /chat HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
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
    auto got = ReadAnswer(client, kWithin);
    ::close(client);

    EXPECT_EQ(got.bytes, kOkReply);
    ASSERT_EQ(server.Heads().size(), 1u);
    EXPECT_EQ(server.Heads()[0], "GET / HTTP/1.1\r\n" + header + "\r\n");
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
