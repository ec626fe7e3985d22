/*
 * Puts the proxy under clients and servers that misbehave: random bytes, incomplete heads,
 * silence, abrupt resets and servers that never answer, with a short idle limit and a rate limit
 * in place. HostileClientTest records the thread and descriptor counts once the proxy and its
 * three loopback servers are up. Each test ends by waiting for both counts to fall back to those
 * levels, so a connection or worker the proxy kept after its client was gone shows as a surplus.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "proxy/request_head.h"
#include "tests/proxy/proxy_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_client.h"

namespace proxy {
namespace {

using namespace std::chrono_literals;
using testing_support::CountOpenDescriptors;
using testing_support::CountThreads;
using testing_support::LoopbackServer;
using testing_support::ReadUntilClosed;
using testing_support::SendText;

// The idle limit given to StartProxy; idle connections are closed after half a second, keeping the
// timeout tests short.
constexpr auto kShortIdle = 500ms;
constexpr int kRounds = 10;

// Closes the socket with a reset instead of an orderly shutdown.
void Vanish(int fd) {
    // A zero linger turns the close into a reset, as when a process dies mid-transfer.
    linger abrupt{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    ::close(fd);
}

class HostileClientTest : public ProxyTest {
protected:
    // The counts are taken only after the proxy is started and all three servers are listening, so
    // their own threads and descriptors belong to the baseline.
    void SetUp() override {
        ProxyTest::SetUp();
        StartProxy(kShortIdle);
        // Keeps pacing in the path of every transfer; the pacing tests express such rates in
        // KiB/s.
        proxy_->SetRate(2048);
        ASSERT_TRUE(echo_.listening() && silent_.listening() && endless_.listening());
        threads_ = CountThreads();
        descriptors_ = CountOpenDescriptors();
    }

    // Nothing more than at the start: a thread or descriptor of the set-up that was on its
    // way out then may have gone since.
    void ExpectEverythingReleased() {
        // Release can lag behind the client seeing the close, so the counts are polled for up to
        // ten seconds instead of read once.
        EXPECT_TRUE(WaitFor([&] { return CountThreads() <= threads_; }, 10s))
            << CountThreads() << " threads, " << threads_ << " at the start";
        EXPECT_TRUE(WaitFor([&] { return CountOpenDescriptors() <= descriptors_; }, 10s))
            << CountOpenDescriptors() << " descriptors, " << descriptors_ << " at the start";
    }

    // Servers that echo, never answer, and stream without end; each test uses the ones it needs.
    LoopbackServer echo_{testing_support::Echo()};
    LoopbackServer silent_{testing_support::Silent()};
    LoopbackServer endless_{testing_support::Respond("", testing_support::kEndless)};
    int threads_ = 0;
    int descriptors_ = 0;
};

// A fixed seed replays the same junk each run; odd rounds end it with a blank line so the head is
// complete, and rounds 0, 3, 6 and 9 close straight away while the rest half-close and wait for
// the proxy to close.
TEST_F(HostileClientTest, RandomBytesLeaveNothingBehind) {
    std::mt19937 random(6);
    for (int round = 0; round < kRounds; ++round) {
        // 1 + random() % 40000 gives between 1 and 40000 bytes.
        std::string junk(1 + random() % 40000, '\0');
        for (char& c : junk) c = static_cast<char>(random());
        if (round % 2) junk += "\r\n\r\n";
        // An empty string opens the connection without sending anything.
        int client = Open("");
        (void)SendText(client, junk);
        if (round % 3 == 0) {
            ::close(client);
            continue;
        }
        ::shutdown(client, SHUT_WR);
        EXPECT_TRUE(ReadUntilClosed(client, 10s).closed);
        ::close(client);
    }
    ExpectEverythingReleased();
}

// Thirty clients, three kinds per round; every one must be closed by the proxy without any bytes
// sent back, even the half-closed incomplete head.
TEST_F(HostileClientTest, HalfClosedAndSilentClientsAreLetGo) {
    std::vector<int> clients;
    for (int round = 0; round < kRounds; ++round) {
        clients.push_back(Open("GET http://127.0.0.1:1/ HTT"));  // incomplete head, then half-closed
        ::shutdown(clients.back(), SHUT_WR);
        clients.push_back(Open(""));                             // never sends anything
        clients.push_back(Open("CONNECT 127.0.0.1:"));           // stops halfway
    }
    // Reads run one after another, each bounded by ten seconds; the idle limit ends every client
    // well within that.
    for (int client : clients) {
        auto got = ReadUntilClosed(client, 10s);
        EXPECT_TRUE(got.closed);
        EXPECT_EQ(got.bytes, "");
        ::close(client);
    }
    ExpectEverythingReleased();
}

// Each round reads a different amount from the endless stream (100000, 101000, ...) and then
// leaves mid-transfer, odd rounds with a reset and even rounds with a plain close.
TEST_F(HostileClientTest, ClientsVanishingMidTransferLeaveNothingBehind) {
    for (int round = 0; round < kRounds; ++round) {
        int client = Open(ConnectLine(endless_.port()) + "GET / HTTP/1.1\r\n\r\n");
        auto got = ReadUntilClosed(client, 10s, 100000 + round * 1000);
        EXPECT_EQ(got.bytes.size(), 100000u + round * 1000);
        if (round % 2)
            Vanish(client);
        else
            ::close(client);
    }
    ExpectEverythingReleased();
}

// Two clients per round, a tunnel carrying early data first and then a forwarded GET, both to the
// silent server; even indices are the tunnels.
TEST_F(HostileClientTest, ServersThatNeverAnswerAreLetGo) {
    std::vector<int> clients;
    for (int round = 0; round < kRounds; ++round) {
        const std::string silent = "127.0.0.1:" + std::to_string(silent_.port());
        clients.push_back(Open(ConnectLine(silent) + "hello"));
        clients.push_back(Open("GET http://" + silent + "/ HTTP/1.1\r\nHost: " + silent + "\r\n\r\n"));
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        // The idle limit ends every one of them, answered with the tunnel or not at all.
        auto got = ReadUntilClosed(clients[i], 10s);
        EXPECT_TRUE(got.closed);
        // The tunnel is accepted before the server says anything, while the forwarded GET gets no
        // answer at all.
        EXPECT_EQ(got.bytes, i % 2 ? "" : std::string(kTunnelAccepted));
        ::close(clients[i]);
    }
    // Ones that hang up while the server is still silent.
    for (int round = 0; round < kRounds; ++round) {
        // Here the client leaves first: odd rounds half-close and drain without checking the
        // result, even rounds reset.
        int client = Open(ConnectLine(silent_.port()) + "hello");
        if (round % 2) {
            ::shutdown(client, SHUT_WR);
            ReadUntilClosed(client, 10s);
            ::close(client);
        } else {
            Vanish(client);
        }
    }
    ExpectEverythingReleased();
}

// Four pings half an idle limit apart keep the tunnel open for about twice the limit; after the
// last echo, silence must close it.
TEST_F(HostileClientTest, IdleTunnelIsClosedAfterTheIdleLimit) {
    int client = Open(ConnectLine(echo_.port()));
    auto answer = ReadUntilClosed(client, 10s, kTunnelAccepted.size());
    ASSERT_EQ(answer.bytes, kTunnelAccepted);
    // Traffic keeps it open beyond the limit...
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(kShortIdle / 2);
        ASSERT_TRUE(SendText(client, "ping"));
        EXPECT_EQ(ReadUntilClosed(client, 10s, 4).bytes, "ping");
    }
    // ...and silence in both directions ends it.
    const auto quiet = std::chrono::steady_clock::now();
    auto rest = ReadUntilClosed(client, 10s);
    EXPECT_TRUE(rest.closed);
    EXPECT_EQ(rest.bytes, "");
    // Closing sooner than the limit, less 50 ms of slack, would mean the timer was not reset by
    // the traffic.
    EXPECT_GE(std::chrono::steady_clock::now() - quiet, kShortIdle - 50ms);
    ::close(client);
    ExpectEverythingReleased();
}

}  // namespace
}  // namespace proxy
