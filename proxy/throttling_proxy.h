#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "policy/compiled_policy.h"
#include "proxy/overflow_refuser.h"

namespace proxy {

// The loopback HTTP proxy for the browser's own traffic: the engine is pointed at it when
// the speed limit is on, and the video downloader always is. It tunnels CONNECT requests,
// forwards absolute-form requests in origin form, refuses hosts the content policy
// blocks, and paces every relayed byte against one budget per direction shared by all
// connections. A connection may carry many plain requests one after another, each judged
// on its own; a server connection is kept for the next request to the same host and port.
//
// Start and port() belong to the thread that owns the object; SetRate, Rate and SetPolicy
// may be called from any thread. Connection threads keep what they need alive on their
// own, so the object may go before the last of them ends.
class ThrottlingProxy {
public:
    static constexpr std::chrono::milliseconds kIdleLimit{120000};
    // Connections served at once; further ones are answered 503. Each holds a thread and
    // two descriptors, so 256 of them keep the proxy within half of the usual limit of
    // 1024 descriptors per process, leaving the rest to the engine and the browser, while
    // the engine itself opens a few connections per site.
    static constexpr int kMaxConnections = 256;

    // idleLimit: how long a connection may stay silent (both ways) before it is closed, a
    // kept-alive one between its requests too.
    explicit ThrottlingProxy(std::chrono::milliseconds idleLimit = kIdleLimit);
    // Stops accepting and closes the listening socket; open connections run to their end.
    ~ThrottlingProxy();
    ThrottlingProxy(const ThrottlingProxy&) = delete;
    ThrottlingProxy& operator=(const ThrottlingProxy&) = delete;

    // Listens on 127.0.0.1 at a port the system chooses and starts accepting. False when
    // no socket could be made, bound or put into listening state. Once listening, further
    // calls change nothing and return true.
    [[nodiscard]] bool Start();

    // Kilobytes (1024 bytes) per second for each direction; 0 or less means no limit.
    // Returns the previous value.
    int32_t SetRate(int32_t kbps);
    int32_t Rate() const;

    // The content policy judged for every request from now on; null means nothing is
    // blocked, as does a proxy that was never given one.
    void SetPolicy(std::shared_ptr<const policy::CompiledPolicy> policy);

    // The listening port; 0 while not listening.
    int port() const { return port_; }

private:
    struct Shared {
        std::atomic<int32_t> rateKbps{0};
        std::atomic<std::shared_ptr<const policy::CompiledPolicy>> policy{
            std::make_shared<const policy::CompiledPolicy>()};
        std::atomic<int> connections{0};
        std::chrono::milliseconds idleLimit;
    };

    void AcceptLoop();

    int listenSocket_;
    int port_ = 0;
    std::shared_ptr<Shared> shared_;
    std::atomic<bool> stopping_{false};
    OverflowRefuser refuser_;  // used by the accept thread alone
    std::thread acceptThread_;
};

}  // namespace proxy
