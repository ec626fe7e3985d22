/*
 * Unit tests for the request-head helpers. CheckHead decides when a buffered head is complete or
 * too large, SplitHostPort and AuthorityOf take the target apart, and FilterHeaderLines drops
 * Connection and Proxy-Connection lines. PlanRequest combines these into one decision (tunnel,
 * forward, bad request or close) with the target, the head to send to the server and the bytes
 * left after the head. Each table case prints by its name so a failure shows which row broke.
 */
#include "proxy/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace proxy {
namespace {

// Only a CRLF CRLF ends the head: a head missing its last empty line, or ended by bare line feeds,
// still needs more.
TEST(CheckHeadTest, CompleteOnlyWithTheBlankLine) {
    EXPECT_EQ(CheckHead(""), HeadState::kNeedMore);
    EXPECT_EQ(CheckHead("GET http://a/ HTTP/1.1\r\nHost: a\r\n"), HeadState::kNeedMore);
    EXPECT_EQ(CheckHead("GET http://a/ HTTP/1.1\n\n"), HeadState::kNeedMore);
    EXPECT_EQ(CheckHead("GET http://a/ HTTP/1.1\r\n\r\n"), HeadState::kComplete);
}

// A head of exactly kHeadLimit bytes with no blank line still needs more, one byte over is too
// large, and a head past the limit that contains the blank line is complete, so the limit only
// counts while the end is missing.
TEST(CheckHeadTest, MoreThanTheLimitWithoutBlankLineIsTooLarge) {
    EXPECT_EQ(CheckHead(std::string(kHeadLimit, 'x')), HeadState::kNeedMore);
    EXPECT_EQ(CheckHead(std::string(kHeadLimit + 1, 'x')), HeadState::kTooLarge);
    EXPECT_EQ(CheckHead(std::string(kHeadLimit + 100, 'x') + "\r\n\r\n"), HeadState::kComplete);
}

// defaultPort is used only when the text has no colon to split at.
struct SplitCase {
    const char* name;
    const char* text;
    const char* defaultPort;
    const char* host;
    const char* port;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitHostPortTest : public ::testing::TestWithParam<SplitCase> {};

// Per the cases, an empty port after a colon stays empty, text opening with a bracket is never
// split even with a port after it, and a closing bracket elsewhere does not stop the split.
TEST_P(SplitHostPortTest, SplitsAtTheFirstColonOutsideBrackets) {
    const SplitCase& c = GetParam();
    HostPort split = SplitHostPort(c.text, c.defaultPort);
    EXPECT_EQ(split.host, c.host);
    EXPECT_EQ(split.port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitHostPortTest,
    ::testing::Values(SplitCase{"HostAndPort", "example.com:8443", "443", "example.com", "8443"},
                      SplitCase{"NoPortTakesDefault", "example.com", "443", "example.com", "443"},
                      SplitCase{"EmptyPortKept", "example.com:", "80", "example.com", ""},
                      SplitCase{"OnlyFirstColonSplits", "a:1:2", "80", "a", "1:2"},
                      SplitCase{"BracketedAloneKeepsBrackets", "[::1]", "443", "[::1]", "443"},
                      SplitCase{"BracketedWithPortStaysWhole", "[::1]:8443", "443", "[::1]:8443", "443"},
                      SplitCase{"BracketBeforeColonDoesNotProtect", "a]b:9", "80", "a]b", "9"},
                      SplitCase{"Empty", "", "80", "", "80"}),
    [](const auto& info) { return info.param.name; });

struct AuthorityCase {
    const char* name;
    const char* target;
    const char* authority;
};

void PrintTo(const AuthorityCase& c, std::ostream* out) { *out << c.name; }

class AuthorityOfTest : public ::testing::TestWithParam<AuthorityCase> {};

TEST_P(AuthorityOfTest, TakesTheAuthorityWithoutUserInfo) {
    EXPECT_EQ(AuthorityOf(GetParam().target), GetParam().authority);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthorityOfTest,
    ::testing::Values(AuthorityCase{"Plain", "http://example.com/a", "example.com"},
                      AuthorityCase{"PortKept", "http://example.com:8080/a", "example.com:8080"},
                      AuthorityCase{"UserInfoDropped", "http://user:pw@example.com:8080/a", "example.com:8080"},
                      AuthorityCase{"EndsAtQuery", "http://example.com?x=/y", "example.com"},
                      AuthorityCase{"EndsAtFragment", "http://example.com#/y", "example.com"},
                      AuthorityCase{"NoPath", "http://example.com", "example.com"},
                      AuthorityCase{"FirstAtCounts", "http://a@b@example.com/", "b@example.com"},
                      AuthorityCase{"AtInPathIgnored", "http://example.com/@x", "example.com"}),
    [](const auto& info) { return info.param.name; });

struct FilterCase {
    const char* name;
    const char* block;
    const char* kept;
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class FilterHeaderLinesTest : public ::testing::TestWithParam<FilterCase> {};

// Names are matched in any case but only when followed directly by ':', so "Connection :" and
// longer names are kept; the blank line is dropped and bare line feeds stay as written.
TEST_P(FilterHeaderLinesTest, DropsConnectionHeadersAndBlankLines) {
    EXPECT_EQ(FilterHeaderLines(GetParam().block), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterHeaderLinesTest,
    ::testing::Values(
        FilterCase{"OthersKeptInOrder", "Host: a\r\nAccept: */*\r\n\r\n", "Host: a\r\nAccept: */*\r\n"},
        FilterCase{"ConnectionAnyCase", "Host: a\r\nCONNECTION: keep-alive\r\nconnection:close\r\n\r\n",
                   "Host: a\r\n"},
        FilterCase{"ProxyConnection", "Proxy-Connection: keep-alive\r\nX: 1\r\n\r\n", "X: 1\r\n"},
        FilterCase{"SimilarNamesKept", "Connection-Id: 7\r\nX-Connection: 1\r\nConnection : close\r\n\r\n",
                   "Connection-Id: 7\r\nX-Connection: 1\r\nConnection : close\r\n"},
        FilterCase{"BareLineFeedsKeepTheirShape", "A: 1\nB: 2\r\n\r\n", "A: 1\nB: 2\r\n"},
        FilterCase{"OnlyTheBlankLine", "\r\n", ""}),
    [](const auto& info) { return info.param.name; });

struct PlanCase {
    const char* name;
    std::string buffer;
    RequestPlan::Action action;
    const char* host;
    const char* port;
    // For a tunnel this holds the bytes sent after the head, passed through unchanged; for a
    // forward, the rewritten head.
    std::string toServer;
    std::string rest = "";  // a forwarded request: the bytes after its head
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

class PlanRequestTest : public ::testing::TestWithParam<PlanCase> {};

// All five fields are compared, so refused rows must also leave target, head and rest empty.
TEST_P(PlanRequestTest, DecidesAndRewrites) {
    const PlanCase& c = GetParam();
    RequestPlan plan = PlanRequest(c.buffer);
    EXPECT_EQ(plan.action, c.action);
    EXPECT_EQ(plan.target.host, c.host);
    EXPECT_EQ(plan.target.port, c.port);
    EXPECT_EQ(plan.toServer, c.toServer);
    EXPECT_EQ(plan.rest, c.rest);
}

using Action = RequestPlan::Action;

// Tunnels default to port 443 and forwards to 80; forwarding keeps only path and query, drops user
// info, fragment and connection lines, and adds "Connection: close" for HTTP/1.0 or keeps a close
// or upgrade request at the end of the head. Conflicting or unknown body framing, folded lines,
// bare line feeds and NUL bytes give kBadRequest; a malformed request line, an origin-form target,
// a target without a host or an incomplete head gives kClose. A pipelined second request is left
// untouched in rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanRequestTest,
    ::testing::Values(
        PlanCase{"TunnelWithPort", "CONNECT example.com:8443 HTTP/1.1\r\nHost: example.com:8443\r\n\r\n",
                 Action::kTunnel, "example.com", "8443", ""},
        PlanCase{"TunnelDefaultsTo443", "CONNECT example.com HTTP/1.1\r\n\r\n", Action::kTunnel, "example.com",
                 "443", ""},
        PlanCase{"TunnelCarriesEarlyData",
                 std::string("CONNECT a:1 HTTP/1.1\r\n\r\n\x16\x03\x01\0\r\n\r\nmore", 36), Action::kTunnel, "a",
                 "1", std::string("\x16\x03\x01\0\r\n\r\nmore", 12)},
        PlanCase{"TunnelBracketedWithPortTakenWhole", "CONNECT [::1]:443 HTTP/1.1\r\n\r\n", Action::kTunnel,
                 "[::1]:443", "443", ""},
        PlanCase{"ConnectIsCaseSensitive", "connect a:1 HTTP/1.1\r\n\r\n", Action::kClose, "", "", ""},
        PlanCase{"AbsoluteFormRewritten",
                 "GET http://user:pw@example.com:8080/a?b#frag HTTP/1.1\r\nHost: example.com:8080\r\n"
                 "Proxy-Connection: keep-alive\r\nConnection: keep-alive\r\nAccept: */*\r\n\r\n",
                 Action::kForward, "example.com", "8080",
                 "GET /a?b HTTP/1.1\r\nHost: example.com:8080\r\nAccept: */*\r\n\r\n"},
        // HTTP/1.0 has no keep-alive of its own here: the exchange is the connection's last.
        PlanCase{"DefaultPort80AndRootPath", "GET http://example.com HTTP/1.0\r\n\r\n", Action::kForward,
                 "example.com", "80", "GET / HTTP/1.0\r\nConnection: close\r\n\r\n"},
        PlanCase{"QueryWithoutPath", "GET http://example.com?q=1 HTTP/1.1\r\n\r\n", Action::kForward,
                 "example.com", "80", "GET /?q=1 HTTP/1.1\r\n\r\n"},
        PlanCase{"BodyStartIsKeptApart",
                 "POST http://example.com/f HTTP/1.1\r\nContent-Length: 10\r\n\r\nhello", Action::kForward,
                 "example.com", "80", "POST /f HTTP/1.1\r\nContent-Length: 10\r\n\r\n", "hello"},
        PlanCase{"ClientAskingToCloseKeepsAsking",
                 "GET http://example.com/ HTTP/1.1\r\nConnection: close\r\n\r\n", Action::kForward,
                 "example.com", "80", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"},
        PlanCase{"WebSocketHandshakeKeepsAskingToUpgrade",
                 "GET http://example.com/chat HTTP/1.1\r\nHost: example.com\r\nConnection: Upgrade\r\n"
                 "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n\r\n",
                 Action::kForward, "example.com", "80",
                 "GET /chat HTTP/1.1\r\nHost: example.com\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                 "Connection: Upgrade\r\n\r\n"},
        PlanCase{"APipelinedRequestStaysForItsOwnTurn",
                 "GET http://example.com/a HTTP/1.1\r\n\r\nGET http://blocked.example/ HTTP/1.1\r\n\r\n",
                 Action::kForward, "example.com", "80", "GET /a HTTP/1.1\r\n\r\n",
                 "GET http://blocked.example/ HTTP/1.1\r\n\r\n"},
        PlanCase{"ExtraPiecesIgnored", "GET http://example.com/ HTTP/1.1 extra\r\n\r\n", Action::kForward,
                 "example.com", "80", "GET / HTTP/1.1\r\n\r\n"},
        PlanCase{"LengthAndChunkedTogether",
                 "POST http://example.com/ HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
                 Action::kBadRequest, "", "", ""},
        PlanCase{"TwoLengths", "POST http://example.com/ HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
                 Action::kBadRequest, "", "", ""},
        PlanCase{"SameLengthTwiceIsOneLength",
                 "POST http://example.com/ HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
                 Action::kForward, "example.com", "80",
                 "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", "abc"},
        PlanCase{"CodingOtherThanChunked",
                 "POST http://example.com/ HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
                 Action::kBadRequest, "", "", ""},
        PlanCase{"FoldedLine", "GET http://example.com/ HTTP/1.1\r\nX: 1\r\n\tContent-Length: 3\r\n\r\n",
                 Action::kBadRequest, "", "", ""},
        PlanCase{"BareLineFeedInAField", "GET http://example.com/ HTTP/1.1\r\nA: 1\nB: 2\r\n\r\n",
                 Action::kBadRequest, "", "", ""},
        PlanCase{"NulInAField", std::string("GET http://example.com/ HTTP/1.1\r\nA: \0\r\n\r\n", 42),
                 Action::kBadRequest, "", "", ""},
        PlanCase{"TwoSpacesAfterMethod", "GET  http://example.com/ HTTP/1.1\r\n\r\n", Action::kClose, "", "", ""},
        PlanCase{"TwoPieces", "GET http://example.com/\r\n\r\n", Action::kClose, "", "", ""},
        PlanCase{"OriginFormTarget", "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n", Action::kClose, "", "", ""},
        PlanCase{"TargetWithoutHost", "GET mailto:x HTTP/1.1\r\n\r\n", Action::kClose, "", "", ""},
        PlanCase{"IncompleteHead", "GET http://example.com/ HTTP/1.1\r\n", Action::kClose, "", "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace proxy
