#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "proxy/request_head.h"

namespace proxy {

// How a forwarded request and its answer left the two connections.
enum class ExchangeEnd {
    kKeepBoth,    // the client may send its next request; the server's connection may carry one
    kKeepClient,  // the client may go on; the server's connection is spent
    kRetry,       // a reused server connection ended before answering a request without a body
    kClose,       // the client's connection ends (after a protocol switch too)
};

// Sends the planned request to the server, carries its body from the client exactly as
// framed, and passes the answer back up to where its framing ends, pacing both directions.
// pending: on entry the client's bytes after the head; on return those after the body (the
// start of its next request). reusedServer: the server's connection carried an earlier
// exchange. After a 101 answer to an upgrade the connections are relayed raw to their end.
ExchangeEnd CarryExchange(int client, int server, const RequestPlan& plan, std::string& pending, bool reusedServer,
                          const std::atomic<int32_t>& rateKbps, std::chrono::milliseconds idleLimit);

}  // namespace proxy
