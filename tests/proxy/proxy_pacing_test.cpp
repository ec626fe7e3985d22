#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "proxy/request_head.h"
#include "tests/proxy/proxy_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_client.h"

// Pacing is checked by what it must never allow (finishing before the budget permits) and
// by rate changes reaching running transfers; measured speeds belong to the benchmark.
namespace proxy {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackServer;
using testing_support::PatternBytes;
using testing_support::ReadUntilClosed;
using testing_support::SendText;

constexpr const char* kInnerRequest = "GET / HTTP/1.1\r\n\r\n";

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(ProxyTest, ParallelDownloadsShareOneBudget) {
    constexpr size_t kEach = 96 * 1024;
    LoopbackServer server(testing_support::Respond("", kEach));
    ASSERT_TRUE(server.listening());
    proxy_->SetRate(64);

    const auto start = std::chrono::steady_clock::now();
    std::string got[2];
    std::thread downloads[2];
    for (int i = 0; i < 2; ++i) {
        downloads[i] = std::thread([&, i] {
            int client = Open(ConnectLine(server.port()) + kInnerRequest);
            got[i] = ReadUntilClosed(client, 30s).bytes;
            ::close(client);
        });
    }
    for (auto& d : downloads) d.join();
    const double elapsed = SecondsSince(start);

    for (const std::string& bytes : got) EXPECT_TRUE(bytes == std::string(kTunnelAccepted) + PatternBytes(0, kEach));
    // 192 KiB at 64 KiB/s after a quarter-second allowance: at least 2.75 s. Each with a
    // budget of its own would be done in 1.25 s.
    EXPECT_GE(elapsed, 2.6);
}

TEST_F(ProxyTest, AHundredDownloadsTogetherStayWithinTheLimit) {
    constexpr int kDownloads = 100;
    constexpr size_t kEach = 4096;
    LoopbackServer server(testing_support::Respond("", kEach));
    ASSERT_TRUE(server.listening());
    proxy_->SetRate(32);

    const auto start = std::chrono::steady_clock::now();
    std::vector<int> clients;
    for (int i = 0; i < kDownloads; ++i) clients.push_back(Open(ConnectLine(server.port()) + kInnerRequest));
    // The proxy relays into each socket's own buffer, so reading them one after another
    // holds none of them back.
    for (int client : clients) {
        auto got = ReadUntilClosed(client, 60s);
        EXPECT_TRUE(got.closed);
        EXPECT_TRUE(got.bytes == std::string(kTunnelAccepted) + PatternBytes(0, kEach));
        ::close(client);
    }
    // 400 KiB at 32 KiB/s after a quarter-second allowance: at least 12.25 s. Were each
    // read's wait cut short, the hundred would be done in about 5 s.
    EXPECT_GE(SecondsSince(start), 12.0);
}

TEST_F(ProxyTest, UploadIsPacedOnItsOwnBudget) {
    constexpr size_t kUpload = 96 * 1024;
    LoopbackServer server(testing_support::Respond("stored"));
    ASSERT_TRUE(server.listening());
    proxy_->SetRate(32);

    int client = Open(ConnectLine(server.port()));
    // Bytes sent with the tunnel request go out unpaced; the upload starts after the answer.
    ASSERT_EQ(ReadUntilClosed(client, 10s, kTunnelAccepted.size()).bytes, kTunnelAccepted);
    const auto start = std::chrono::steady_clock::now();
    // The server answers once the blank line at the very end has arrived.
    EXPECT_TRUE(SendText(client, "POST / HTTP/1.1\r\nX: " + std::string(kUpload, 'u') + "\r\n\r\n"));
    auto got = ReadUntilClosed(client, 30s);
    ::close(client);

    EXPECT_EQ(got.bytes, "stored");
    EXPECT_GE(SecondsSince(start), 2.6);  // (96 - 8) KiB at 32 KiB/s
}

TEST_F(ProxyTest, LiftingTheLimitSpeedsUpARunningTransfer) {
    constexpr size_t kSize = 2 << 20;
    LoopbackServer server(testing_support::Respond("", kSize));
    ASSERT_TRUE(server.listening());
    proxy_->SetRate(32);

    int client = Open(ConnectLine(server.port()) + kInnerRequest);
    auto first = ReadUntilClosed(client, 10s, kTunnelAccepted.size() + 16384);
    ASSERT_EQ(first.bytes.size(), kTunnelAccepted.size() + 16384);
    EXPECT_EQ(proxy_->SetRate(0), 32);
    // At the old rate the rest would take over a minute.
    auto rest = ReadUntilClosed(client, 20s);
    ::close(client);

    EXPECT_TRUE(rest.closed);
    EXPECT_TRUE(first.bytes.substr(kTunnelAccepted.size()) + rest.bytes == PatternBytes(0, kSize));
}

TEST_F(ProxyTest, DataStaysIntactWhileTheRateKeepsChanging) {
    constexpr size_t kSize = 3 << 20;
    LoopbackServer echo(testing_support::Echo());
    ASSERT_TRUE(echo.listening());
    const std::string payload = PatternBytes(3, kSize);

    int client = Open(ConnectLine(echo.port()));
    std::atomic<bool> done{false};
    std::thread changer([&] {
        const int32_t rates[] = {0, 4096, 0, 2048, 0, 8192};
        for (int i = 0; !done && i < 200; ++i) {
            proxy_->SetRate(rates[i % 6]);
            std::this_thread::sleep_for(20ms);
        }
        proxy_->SetRate(0);
    });
    std::thread writer([&] {
        EXPECT_TRUE(SendText(client, payload));
        ::shutdown(client, SHUT_WR);
    });
    auto got = ReadUntilClosed(client, 30s);
    done = true;
    writer.join();
    changer.join();
    ::close(client);

    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.bytes == std::string(kTunnelAccepted) + payload);
}

}  // namespace
}  // namespace proxy
