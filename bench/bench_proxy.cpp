// Figures for the throttling proxy, all from one run on loopback: paced downloads at
// 100 KB/s (one and two at once) and at 10 KB/s, unlimited throughput against a direct
// transfer, 500 concurrent tunnels, and 100 parallel downloads at 32 KB/s. The last line
// is one JSON object with the figures.
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/folders.h"
#include "proxy/request_head.h"
#include "proxy/throttling_proxy.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::ConnectLoopback;
using testing_support::CountOpenDescriptors;
using testing_support::CountThreads;
using testing_support::ReadUntilClosed;
using testing_support::SendText;

// Measure reads for 11 s after the first byte and rates only the last 10 s.
constexpr auto kWarmUp = 1s;
constexpr auto kMeasured = 10s;
// The request the source sees once the tunnel is open. The servers read up to the blank line and
// then stream.
constexpr const char* kInnerRequest = "GET / HTTP/1.1\r\n\r\n";
// 1 GiB, which is 1 073 741 824 bytes, per unlimited transfer.
constexpr uint64_t kUnlimitedBytes = 1ull << 30;
constexpr int kThroughputRounds = 3;
constexpr int kTunnels = 500;
constexpr size_t kTunnelPayload = 4096;
constexpr int kCrowd = 100;
// In KB/s, so the target is 32 × 1024 = 32 768 bytes per second, shared by all 100 tunnels.
constexpr int32_t kCrowdRate = 32;
// At 32 KB/s a hundred connections each get a 4096-byte read every 12.5 s: the window
// spans four rounds, after one round for the start.
constexpr auto kCrowdWarmUp = 13s;
constexpr auto kCrowdMeasured = 50s;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string ConnectRequest(int port) {
    std::string target = "127.0.0.1:" + std::to_string(port);
    return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
}

// A tunnel through the proxy to the port, past the proxy's answer; -1 when it fails.
int OpenTunnel(int proxyPort, int port, const std::string& inner) {
    // The proxy's answer must equal kTunnelAccepted byte for byte within 10 s. Only then is the
    // inner request sent, which starts the source streaming. Any failure closes the socket, so the
    // caller owns only a returned descriptor.
    int fd = ConnectLoopback(proxyPort);
    if (fd < 0) return -1;
    if (!SendText(fd, ConnectRequest(port)) ||
        ReadUntilClosed(fd, 10s, proxy::kTunnelAccepted.size()).bytes != proxy::kTunnelAccepted ||
        !SendText(fd, inner)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Download {
    double bytesPerSecond = 0;       // after the warm-up, so the first allowance does not count
    double fromFirstByte = 0;        // the whole time, allowance included
    size_t commonReadSize = 0;       // the size most reads returned
};

// Reads from the socket for the warm-up and the measured time after the first byte.
Download Measure(int fd) {
    // A 64 KiB buffer, so a read's size reflects what had arrived at that moment unless 64 KiB had
    // queued. The most common size is reported as read_size.
    std::vector<char> buffer(1 << 16);
    std::map<size_t, int> sizes;
    uint64_t total = 0, atStart = 0;
    Clock::time_point first, start, last;
    bool started = false, any = false;
    while (true) {
        const auto now = Clock::now();
        // There is no deadline until the first byte. The one-second poll timeout lets the loop
        // recheck the deadline when nothing arrives.
        if (any && now - first >= kWarmUp + kMeasured) break;
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 1000) <= 0) continue;
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        const auto at = Clock::now();
        // A read that returns after the deadline is dropped, so the window never exceeds 11 s.
        if (any && at - first >= kWarmUp + kMeasured) break;
        if (!any) {
            any = true;
            first = at;
        }
        total += static_cast<uint64_t>(got);
        // The measured bytes are those that arrive after the first read of the window.
        if (!started && at - first >= kWarmUp) {
            // atStart includes the starting read's bytes, so the rate counts only later bytes over
            // last − start. For example, 1 024 000 bytes arriving in the 10 s after the start read
            // give 102 400 B/s.
            started = true;
            start = at;
            atStart = total;
        }
        last = at;
        ++sizes[static_cast<size_t>(got)];
    }
    Download d;
    // Stays 0 when the window holds no read after its first one.
    if (started && last > start) d.bytesPerSecond = static_cast<double>(total - atStart) / Seconds(last - start);
    if (any && last > first) d.fromFirstByte = static_cast<double>(total) / Seconds(last - first);
    // The mode of the read sizes. On a tie, max_element keeps the first maximum, and the map is
    // ordered, so the smaller size wins.
    if (!sizes.empty())
        d.commonReadSize =
            std::max_element(sizes.begin(), sizes.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    return d;
}

// One thread per download, so the tunnels draw on the budget at the same time. A failed tunnel
// leaves its slot as a zeroed Download. Every thread is joined before results is read.
std::vector<Download> PacedDownloads(proxy::ThrottlingProxy& proxy, int sourcePort, int count) {
    std::vector<Download> results(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            int fd = OpenTunnel(proxy.port(), sourcePort, kInnerRequest);
            if (fd < 0) return;
            results[i] = Measure(fd);
            ::close(fd);
        });
    }
    for (auto& t : threads) t.join();
    // Let the budget settle, and the connections end, before the next figure.
    std::this_thread::sleep_for(1500ms);
    return results;
}

// The ratio is rounded to four decimals: 101 376 against 102 400 gives 0.99.
nlohmann::json RateFigure(double bytesPerSecond, double target) {
    return {{"bytes_per_second", std::round(bytesPerSecond)},
            {"target", target},
            {"ratio", std::round(bytesPerSecond / target * 10000) / 10000}};
}

// A server for the throughput figure that is never the bottleneck: one connection at a
// time, written from one buffer with plain blocking sends.
class BulkSource {
public:
    // The address's port is zero, so the kernel picks a free one, which getsockname reads back.
    // port_ is set before the serving thread starts.
    explicit BulkSource(uint64_t bytes) : bytes_(bytes), block_(1 << 18, 'b') {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 16);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Shutting down the listening socket makes a blocked accept4 fail, so Serve returns and join
    // can finish, after any transfer in progress. The socket is closed only after the join, so
    // Serve never touches a closed descriptor.
    ~BulkSource() {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }

private:
    void Serve() {
        while (true) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::string head;
            char piece[1024];
            // Reads until the blank line that ends the request head and ignores its content. End
            // of stream or an error stops the reading early.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::recv(fd, piece, sizeof piece, 0);
                if (got <= 0) break;
                head.append(piece, static_cast<size_t>(got));
            }
            // Sends exactly bytes_ bytes from the one 256 KiB block, with a shorter final piece. A
            // failed send ends the transfer early.
            for (uint64_t left = bytes_; left > 0;) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(left, block_.size()));
                ssize_t sent = ::send(fd, block_.data(), n, MSG_NOSIGNAL);
                if (sent <= 0) break;
                left -= static_cast<uint64_t>(sent);
            }
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, piece, sizeof piece, 0) > 0) {
            }
            ::close(fd);
        }
    }

    uint64_t bytes_;
    std::string block_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The timer starts once the request is out, and the tunnel is already set up, so only the body
// transfer is timed. The result is bytes per second only if exactly the expected count arrived,
// and 0 otherwise, which Unlimited's max ignores. The descriptor is closed in every case.
double TimedTransfer(int fd, uint64_t expected) {
    std::vector<char> buffer(1 << 18);
    uint64_t total = 0;
    const auto start = Clock::now();
    ssize_t got;
    while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) total += static_cast<uint64_t>(got);
    const double elapsed = Seconds(Clock::now() - start);
    ::close(fd);
    return total == expected ? static_cast<double>(total) / elapsed : 0;
}

nlohmann::json Unlimited(proxy::ThrottlingProxy& proxy) {
    // Rate 0 is the unlimited setting measured here.
    proxy.SetRate(0);
    BulkSource source(kUnlimitedBytes);
    double direct = 0, proxied = 0;
    // Alternating rounds, best of each, so a busy moment on a shared machine hurts neither side alone.
    for (int round = 0; round < kThroughputRounds; ++round) {
        int fd = ConnectLoopback(source.port());
        // The direct connection sends the inner request itself, while OpenTunnel sends it for the
        // tunnel.
        if (fd >= 0 && SendText(fd, kInnerRequest)) direct = std::max(direct, TimedTransfer(fd, kUnlimitedBytes));
        fd = OpenTunnel(proxy.port(), source.port(), kInnerRequest);
        if (fd >= 0) proxied = std::max(proxied, TimedTransfer(fd, kUnlimitedBytes));
    }
    // The ratio is 0 when no direct round completed.
    return {{"proxy_bytes_per_second", std::round(proxied)},
            {"direct_bytes_per_second", std::round(direct)},
            {"ratio", direct > 0 ? std::round(proxied / direct * 10000) / 10000 : 0}};
}

nlohmann::json ManyTunnels(proxy::ThrottlingProxy& proxy, int echoPort) {
    proxy.SetRate(0);
    // The baselines are taken before any tunnel opens, and the peaks and final counts are compared
    // with them.
    const int threadsStart = CountThreads();
    const int descriptorsStart = CountOpenDescriptors();
    int threadsPeak = threadsStart, descriptorsPeak = descriptorsStart;
    auto sample = [&] {
        threadsPeak = std::max(threadsPeak, CountThreads());
        descriptorsPeak = std::max(descriptorsPeak, CountOpenDescriptors());
    };
    int errors = 0, completed = 0, busy = 0;
    const std::string payload = testing_support::PatternBytes(0, kTunnelPayload);
    std::vector<int> clients;
    // Every tunnel is opened before any carries data, so all of them are open at once.
    for (int i = 0; i < kTunnels; ++i) {
        int fd = ConnectLoopback(proxy.port());
        if (fd < 0 || !SendText(fd, ConnectRequest(echoPort))) {
            ++errors;
            if (fd >= 0) ::close(fd);
            continue;
        }
        clients.push_back(fd);
    }
    std::vector<int> open;
    // Only kTunnelAccepted.size() bytes are read, so a busy answer is recognised by its prefix of
    // that length.
    const std::string busyStart(proxy::kBusy.substr(0, proxy::kTunnelAccepted.size()));
    for (int fd : clients) {
        const std::string answer = ReadUntilClosed(fd, 10s, proxy::kTunnelAccepted.size()).bytes;
        if (answer == proxy::kTunnelAccepted) {
            open.push_back(fd);
            continue;
        }
        // Beyond the cap the proxy answers busy and closes.
        if (answer == busyStart)
            ++busy;
        else
            ++errors;
        ::close(fd);
    }
    // Peaks are sampled at three moments only: once all tunnels have answered, after the payloads
    // are sent, and after the echoes.
    sample();
    for (int fd : open)
        if (!SendText(fd, payload)) ++errors;
    sample();
    // The write shutdown lets the echo side finish and close. A tunnel completes only when the
    // stream closes after returning exactly the 4 096 bytes sent.
    for (int fd : open) {
        ::shutdown(fd, SHUT_WR);
        auto echoed = ReadUntilClosed(fd, 10s);
        if (echoed.closed && echoed.bytes == payload)
            ++completed;
        else
            ++errors;
        ::close(fd);
    }
    sample();
    // Connection threads end a moment after their sockets close.
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline &&
           (CountThreads() != threadsStart || CountOpenDescriptors() != descriptorsStart))
        std::this_thread::sleep_for(20ms);
    return {{"tunnels", kTunnels},
            {"cap", proxy::ThrottlingProxy::kMaxConnections},
            {"completed", completed},
            {"refused_busy", busy},
            {"errors", errors},
            {"threads_start", threadsStart},
            {"threads_peak", threadsPeak},
            {"threads_after", CountThreads()},
            {"descriptors_start", descriptorsStart},
            {"descriptors_peak", descriptorsPeak},
            {"descriptors_after", CountOpenDescriptors()}};
}

// Many downloads at once against one budget: what they get together during the window,
// and what the least and the most served of them got.
nlohmann::json Crowd(proxy::ThrottlingProxy& proxy, int sourcePort) {
    // Opens all tunnels one after another, then drains them from a single thread with poll. Index
    // i in waiting, inWindow and fds refers to the same tunnel.
    proxy.SetRate(kCrowdRate);
    std::vector<int> fds;
    int errors = 0;
    for (int i = 0; i < kCrowd; ++i) {
        int fd = OpenTunnel(proxy.port(), sourcePort, kInnerRequest);
        if (fd < 0)
            ++errors;
        else
            fds.push_back(fd);
    }
    std::vector<uint64_t> inWindow(fds.size(), 0);
    std::vector<char> buffer(1 << 16);
    const auto start = Clock::now();
    const auto windowStart = start + kCrowdWarmUp;
    const auto windowEnd = windowStart + kCrowdMeasured;
    std::vector<pollfd> waiting;
    for (int fd : fds) waiting.push_back({fd, POLLIN, 0});
    while (Clock::now() < windowEnd) {
        // The 200 ms timeout rechecks the window's end when nothing arrives. poll ignores entries
        // whose descriptor is negative.
        if (::poll(waiting.data(), waiting.size(), 200) <= 0) continue;
        const auto at = Clock::now();
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents == 0 || waiting[i].fd < 0) continue;
            ssize_t got = ::recv(waiting[i].fd, buffer.data(), buffer.size(), 0);
            // A closed or failed tunnel counts as an error and is set to −1 so it is polled no
            // more. Its bytes stay in inWindow, and fds still holds the descriptor for closing.
            if (got <= 0) {
                ++errors;
                waiting[i].fd = -1;
                continue;
            }
            // Reads during the warm-up are drained but not counted. Each poll round stamps all of
            // its reads with one time.
            if (at >= windowStart && at < windowEnd) inWindow[i] += static_cast<uint64_t>(got);
        }
    }
    for (int fd : fds) ::close(fd);
    uint64_t sum = 0;
    for (uint64_t bytes : inWindow) sum += bytes;
    // For an empty vector these are end iterators, which is why both figures below check
    // inWindow.empty() before dereferencing.
    const auto [least, most] = std::minmax_element(inWindow.begin(), inWindow.end());
    const double seconds = Seconds(kCrowdMeasured);
    // The aggregate rate is the window's bytes over 50 s, set against 32 768 B/s.
    nlohmann::json figure = RateFigure(static_cast<double>(sum) / seconds, kCrowdRate * 1024.0);
    figure["connections"] = kCrowd;
    figure["errors"] = errors;
    // Tunnels that got nothing during the window.
    figure["starved"] = std::count(inWindow.begin(), inWindow.end(), 0u);
    figure["min_per_connection"] = inWindow.empty() ? 0 : std::round(static_cast<double>(*least) / seconds);
    figure["max_per_connection"] = inWindow.empty() ? 0 : std::round(static_cast<double>(*most) / seconds);
    std::this_thread::sleep_for(1500ms);
    return figure;
}

}  // namespace

int main() {
    // 500 tunnels hold four descriptors each in this one process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // Raises the soft limit to the hard limit. A failure is ignored and the run continues.
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // The proxy logs its first connection: keep that line out of the real data folder.
    std::string scratch = (std::filesystem::temp_directory_path() / "vandrel-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's own buffer.
    if (!::mkdtemp(scratch.data())) return 1;
    // Redirects the application's folders into the scratch directory.
    app::SetFolderBasesForTesting({scratch + "/machine", scratch + "/user", scratch + "/config", scratch});

    nlohmann::json figures;
    {
        // The proxy and both servers live in this block, so they shut down before the scratch
        // folder is removed.
        proxy::ThrottlingProxy proxy;
        if (!proxy.Start()) {
            std::fprintf(stderr, "the proxy did not start\n");
            return 1;
        }
        testing_support::LoopbackServer source(testing_support::Respond("", testing_support::kEndless));
        testing_support::LoopbackServer echo(testing_support::Echo());

        // Rates are in KB/s: 100 sets a target of 100 × 1024 = 102 400 bytes per second.
        proxy.SetRate(100);
        std::printf("(a) one download at 100 KB/s for %llds...\n", static_cast<long long>(kMeasured.count()));
        std::fflush(stdout);
        Download one = PacedDownloads(proxy, source.port(), 1)[0];
        figures["a_one_download_100"] = RateFigure(one.bytesPerSecond, 102400);
        figures["a_one_download_100"]["from_first_byte"] = std::round(one.fromFirstByte);
        figures["a_one_download_100"]["read_size"] = one.commonReadSize;

        std::printf("(b) two downloads at 100 KB/s...\n");
        std::fflush(stdout);
        auto two = PacedDownloads(proxy, source.port(), 2);
        // Both downloads draw on one budget, so their sum is set against the same 102 400 bytes
        // per second.
        figures["b_two_downloads_100"] = RateFigure(two[0].bytesPerSecond + two[1].bytesPerSecond, 102400);
        figures["b_two_downloads_100"]["each"] = {std::round(two[0].bytesPerSecond), std::round(two[1].bytesPerSecond)};

        // 10 KB/s is a target of 10 240 bytes per second.
        proxy.SetRate(10);
        std::printf("(c) one download at 10 KB/s...\n");
        std::fflush(stdout);
        Download slow = PacedDownloads(proxy, source.port(), 1)[0];
        figures["c_one_download_10"] = RateFigure(slow.bytesPerSecond, 10240);
        figures["c_one_download_10"]["read_size"] = slow.commonReadSize;

        std::printf("(d) unlimited, through the proxy and direct...\n");
        std::fflush(stdout);
        figures["d_unlimited"] = Unlimited(proxy);

        std::printf("(e) %d concurrent tunnels...\n", kTunnels);
        std::fflush(stdout);
        figures["e_concurrent_tunnels"] = ManyTunnels(proxy, echo.port());

        // The printed duration is warm-up plus window, 13 + 50 = 63 s.
        std::printf("(f) %d downloads at %d KB/s for %llds...\n", kCrowd, kCrowdRate,
                    static_cast<long long>((kCrowdWarmUp + kCrowdMeasured).count()));
        std::fflush(stdout);
        figures["f_crowd_32"] = Crowd(proxy, source.port());
    }
    // The error_code overload reports a failure instead of throwing, and the result is not
    // checked.
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    std::printf("%s\n", figures.dump().c_str());
    return 0;
}
