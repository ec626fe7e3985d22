#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "proxy/framing.h"

namespace proxy {

// Limits on what a client may send before its request head is complete.
inline constexpr size_t kHeadReadSize = 16384;
inline constexpr size_t kHeadLimit = 65536;

inline constexpr std::string_view kTunnelAccepted = "HTTP/1.1 200 Connection Established\r\n\r\n";
inline constexpr std::string_view kTunnelRefused = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
inline constexpr std::string_view kRequestRefused =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kClosingHeader = "Connection: close\r\n\r\n";
// A request asking to switch protocols (a WebSocket handshake) keeps asking for it.
inline constexpr std::string_view kUpgradeHeader = "Connection: Upgrade\r\n\r\n";
// A request whose head or body framing two readers could take differently: nothing of it
// goes on, so it cannot carry a second request past the policy.
inline constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// A plain request to a host the content policy blocks.
inline constexpr std::string_view kRequestForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// A request beyond the number of connections the proxy serves at once.
inline constexpr std::string_view kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Where reading a request head stands.
enum class HeadState { kNeedMore, kComplete, kTooLarge };

// kComplete once the buffer holds "\r\n\r\n"; kTooLarge when it holds more than
// kHeadLimit bytes without it, so one more read would be refused.
HeadState CheckHead(std::string_view buffer);

struct HostPort {
    std::string host;
    std::string port;
};

// Splits "host:port" at the first colon unless a "]" stands at or after it, so a
// bracketed address keeps its brackets and, with a port behind it, stays whole.
HostPort SplitHostPort(std::string_view text, std::string_view defaultPort);

// The authority of an absolute-form target, without user info.
std::string_view AuthorityOf(std::string_view target);

// The header lines of a head (everything after the request line up to the blank
// line), without Connection and Proxy-Connection and without blank lines.
std::string FilterHeaderLines(std::string_view headerBlock);

// The header lines carry an Upgrade header.
bool AsksToUpgrade(std::string_view headerLines);

// What a connection does with a complete request head.
struct RequestPlan {
    enum class Action { kClose, kBadRequest, kTunnel, kForward };
    Action action = Action::kClose;
    HostPort target;
    // A forwarded request: the host of its target as a URL. It can differ from the host
    // connected to when the target is malformed, and both must pass the policy.
    std::string urlHost;
    // Bytes for the server once connected: for a tunnel the data that followed the head,
    // for a forwarded request the rewritten head.
    std::string toServer;
    // A forwarded request: the bytes that followed its head (its body, then whatever the
    // client sent next), how far its body reaches, and how its answer is read.
    std::string rest;
    Framing body;
    bool headRequest = false;
    bool upgrade = false;
    // The client asked to end the connection after this exchange, or speaks HTTP/1.0.
    bool closeAfter = false;
};

// Decides on a buffer that holds a complete head (CheckHead gave kComplete).
RequestPlan PlanRequest(std::string_view buffer);

}  // namespace proxy
