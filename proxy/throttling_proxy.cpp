#include "proxy/throttling_proxy.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "app/log.h"
#include "app/threads.h"
#include "proxy/exchange.h"
#include "proxy/host_policy.h"
#include "proxy/relay.h"
#include "proxy/request_head.h"
#include "proxy/sockets.h"

namespace proxy {
namespace {

constexpr std::chrono::milliseconds kAcceptRetryPause{50};

// Reads until the head is complete. False when the client closes, fails, stays silent
// for the idle limit, or sends more than the head limit without finishing it.
bool ReadHead(int client, std::string& buffer, std::chrono::milliseconds idleLimit) {
    char piece[kHeadReadSize];
    while (true) {
        switch (CheckHead(buffer)) {
            case HeadState::kComplete:
                return true;
            case HeadState::kTooLarge:
                return false;
            case HeadState::kNeedMore:
                break;
        }
        long got = RecvWithin(client, piece, sizeof piece, idleLimit);
        if (got <= 0) return false;
        buffer.append(piece, static_cast<size_t>(got));
    }
}

bool Refused(const policy::CompiledPolicy& policy, const RequestPlan& plan) {
    return RefusesHost(policy, plan.target.host) || RefusesHost(policy, plan.urlHost);
}

// The server's connection is idle as a kept-alive one should be: nothing to read, not closed.
bool StillQuiet(int server) {
    pollfd waiting{server, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 0;
}

void Serve(int client, const std::atomic<int32_t>& rateKbps,
           const std::atomic<std::shared_ptr<const policy::CompiledPolicy>>& policy,
           std::chrono::milliseconds idleLimit) {
    // Answers go out as they come, not held back for the engine's acknowledgements: a kept
    // connection would otherwise wait on them between its exchanges.
    int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string pending;
    // One server connection at a time, kept for the next request to the same host and port.
    int server = kNoSocket;
    HostPort serverTarget;
    auto connect = [&](const HostPort& target) {
        CloseSocket(server);
        server = ConnectTo(target.host, target.port);
        serverTarget = target;
        return server != kNoSocket;
    };
    // Every request on the connection is read, planned and judged on its own.
    while (ReadHead(client, pending, idleLimit)) {
        RequestPlan plan = PlanRequest(pending);
        pending.clear();
        if (plan.action == RequestPlan::Action::kClose) break;
        if (plan.action == RequestPlan::Action::kBadRequest) {
            (void)SendAll(client, kBadRequest);
            break;
        }
        const bool tunnel = plan.action == RequestPlan::Action::kTunnel;
        // Judged before any name is looked up, so a blocked host learns nothing either.
        if (Refused(*policy.load(), plan)) {
            (void)SendAll(client, tunnel ? kTunnelRefused : kRequestForbidden);
            break;
        }
        if (tunnel) {
            if (!connect(plan.target))
                (void)SendAll(client, kTunnelRefused);
            else if (SendAll(client, kTunnelAccepted) && SendAll(server, plan.toServer))
                Relay(client, server, rateKbps, idleLimit);
            break;
        }
        const bool reuse = server != kNoSocket && serverTarget.host == plan.target.host &&
                           serverTarget.port == plan.target.port && StillQuiet(server);
        if (!reuse && !connect(plan.target)) {
            (void)SendAll(client, kRequestRefused);
            break;
        }
        pending = std::move(plan.rest);
        ExchangeEnd end = CarryExchange(client, server, plan, pending, reuse, rateKbps, idleLimit);
        if (end == ExchangeEnd::kRetry) {
            if (!connect(plan.target)) {
                (void)SendAll(client, kRequestRefused);
                break;
            }
            end = CarryExchange(client, server, plan, pending, false, rateKbps, idleLimit);
        }
        if (end == ExchangeEnd::kClose) break;
        if (end == ExchangeEnd::kKeepClient) {
            CloseSocket(server);
            server = kNoSocket;
        }
    }
    CloseSocket(server);
}

}  // namespace

ThrottlingProxy::ThrottlingProxy(std::chrono::milliseconds idleLimit)
    : listenSocket_(kNoSocket), shared_(std::make_shared<Shared>()) {
    shared_->idleLimit = idleLimit;
}

ThrottlingProxy::~ThrottlingProxy() {
    if (acceptThread_.joinable()) {
        stopping_ = true;
        // Wakes the blocked accept, which then fails and sees the stop.
        ::shutdown(listenSocket_, SHUT_RDWR);
        acceptThread_.join();
    }
    CloseSocket(listenSocket_);
}

bool ThrottlingProxy::Start() {
    if (port_ != 0) return true;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, SOMAXCONN) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(s);
        return false;
    }
    listenSocket_ = s;
    try {
        acceptThread_ = std::thread([this] { AcceptLoop(); });
    } catch (const std::system_error&) {
        listenSocket_ = kNoSocket;
        ::close(s);
        return false;
    }
    port_ = ntohs(address.sin_port);
    return true;
}

int32_t ThrottlingProxy::SetRate(int32_t kbps) { return shared_->rateKbps.exchange(std::max(kbps, 0)); }

int32_t ThrottlingProxy::Rate() const { return shared_->rateKbps.load(); }

void ThrottlingProxy::SetPolicy(std::shared_ptr<const policy::CompiledPolicy> policy) {
    if (!policy) policy = std::make_shared<const policy::CompiledPolicy>();
    shared_->policy.store(std::move(policy));
}

void ThrottlingProxy::AcceptLoop() {
    // Said once, by the first connection that meets a limit: the proxy also runs without one.
    bool announced = false;
    while (!stopping_) {
        int client = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (stopping_) return;
            std::this_thread::sleep_for(kAcceptRetryPause);
            continue;
        }
        const int32_t rate = shared_->rateKbps.load();
        if (!announced && rate > 0) {
            announced = true;
            app::Log("Speed limit active: " + std::to_string(rate) + " KB/s");
        }
        // Only this thread adds connections, so the count cannot pass the cap.
        if (shared_->connections.load() >= kMaxConnections) {
            refuser_.Refuse(client);
            continue;
        }
        ++shared_->connections;
        if (!app::StartDetached([client, shared = shared_] {
                Serve(client, shared->rateKbps, shared->policy, shared->idleLimit);
                CloseSocket(client);
                --shared->connections;
            })) {
            CloseSocket(client);
            --shared_->connections;
        }
    }
}

}  // namespace proxy
