#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "proxy/overflow_refuser.h"
#include "proxy/request_head.h"
#include "tests/proxy/proxy_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_client.h"

namespace proxy {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackServer;
using testing_support::ReadUntilClosed;

const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// A proxy holding as many connections as it serves at once: each has sent half a head.
class FullProxyTest : public ProxyTest {
protected:
    void SetUp() override {
        ProxyTest::SetUp();
        ASSERT_TRUE(server_.listening());
        for (int i = 0; i < ThrottlingProxy::kMaxConnections; ++i) holders_.push_back(Open("GET http://127.0.0.1:1/ HT"));
        // The last holder is being served once a request after it is refused: accepts go in order.
        ASSERT_TRUE(WaitFor([&] { return Ask(Request()) == kBusy; }, 10s));
    }

    void TearDown() override {
        for (int fd : holders_) ::close(fd);
    }

    std::string Request() const {
        return "GET http://127.0.0.1:" + std::to_string(server_.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n";
    }

    // What the proxy answers to a new connection that sends the text; any answer but a
    // served one also ends the connection.
    std::string Ask(const std::string& text) {
        int client = Open(text);
        auto got = ReadAnswer(client, 10s);
        if (got.bytes != kOkReply) {
            EXPECT_TRUE(got.closed || ReadUntilClosed(client, 10s).closed);
        }
        ::close(client);
        return got.bytes;
    }

    LoopbackServer server_{testing_support::Respond(kOkReply)};
    std::vector<int> holders_;
};

TEST_F(FullProxyTest, RequestsBeyondTheCapAreAnsweredBusyAndNeverForwarded) {
    EXPECT_EQ(Ask(Request()), kBusy);
    EXPECT_EQ(Ask(ConnectLine(server_.port())), kBusy);
    EXPECT_EQ(server_.Accepted(), 0);
}

TEST_F(FullProxyTest, AFreedPlaceServesTheNextRequest) {
    ::close(holders_.back());
    holders_.pop_back();
    EXPECT_TRUE(WaitFor([&] { return Ask(Request()) == kOkReply; }, 10s));
    EXPECT_EQ(server_.Accepted(), 1);
}

TEST_F(FullProxyTest, SilentClientsBeyondTheCapHoldUpNobody) {
    // Room is left for the two that follow, should their heads come after their accepts.
    std::vector<int> silent;
    for (size_t i = 0; i + 2 < OverflowRefuser::kMaxWaiting; ++i) silent.push_back(Open(""));
    int slow = Open("GET http://127.0.0.1:1/ HTTP/1.1\r\n");
    EXPECT_EQ(Ask(Request()), kBusy);
    // A head that arrives in pieces is answered once complete.
    EXPECT_TRUE(testing_support::SendText(slow, "Host: x\r\n\r\n"));
    auto late = ReadUntilClosed(slow, 10s);
    ::close(slow);
    EXPECT_TRUE(late.closed);
    EXPECT_EQ(late.bytes, kBusy);
    // The silent ones are let go unanswered.
    for (int fd : silent) {
        auto got = ReadUntilClosed(fd, 10s);
        EXPECT_TRUE(got.closed);
        EXPECT_EQ(got.bytes, "");
        ::close(fd);
    }
    EXPECT_EQ(server_.Accepted(), 0);
}

}  // namespace
}  // namespace proxy
