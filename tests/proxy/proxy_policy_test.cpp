/*
 * Runs requests through the proxy to a loopback server that answers every request with kOkReply,
 * and checks that a policy given to SetPolicy refuses blocked hosts before any connection is made.
 * Each parameterized case pairs JSON settings with one request, the exact answer expected and
 * whether the server should see a connection; the server's accept count shows whether it did.
 * Exchange puts the server's port into the request, uses a fresh client connection for each
 * request, and requires that any answer other than kOkReply also ends that connection. Two more
 * tests replace the policy between requests and from a second thread while requests run.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "policy/compiled_policy.h"
#include "policy/services.h"
#include "proxy/request_head.h"
#include "tests/proxy/proxy_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_client.h"

namespace proxy {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackServer;
using testing_support::ReadUntilClosed;

// Time limit for each read that Exchange makes.
constexpr auto kWithin = 10s;
// Passed on as the server sent it, the connection kept for the next request.
const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// Compiles the JSON settings into the shared const form that SetPolicy takes.
std::shared_ptr<const policy::CompiledPolicy> Policy(const nlohmann::json& settings) {
    return std::make_shared<const policy::CompiledPolicy>(settings);
}

// Builds a complete request head whose target is the full URL, ended by the blank line.
std::string Get(const std::string& url) { return "GET " + url + " HTTP/1.1\r\nAccept: */*\r\n\r\n"; }

// One table row of the parameterized suite below.
struct PolicyCase {
    const char* name;
    nlohmann::json settings;
    std::string request;  // "PORT" stands for the server's port
    // Compared byte for byte with the first read Exchange returns, so a refusal must be exactly
    // the proxy's canned answer.
    std::string_view answer;
    // True means exactly one accepted connection at server_; false means none at all.
    bool reachesServer;
};

// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

// Also serves as a plain fixture for the TEST_F tests below, which never call GetParam.
class ProxyPolicyTest : public ProxyTest, public ::testing::WithParamInterface<PolicyCase> {
protected:
    // Sends the request through the proxy on a new connection and returns its answer; a
    // refusal also ends the connection.
    std::string Exchange(std::string request) {
        // Only the first "PORT" is replaced; for example "localhost:PORT" becomes "localhost:"
        // followed by server_'s port digits, and a request without it is sent unchanged.
        if (size_t at = request.find("PORT"); at != std::string::npos)
            request.replace(at, 4, std::to_string(server_.port()));
        int client = Open(request);
        auto got = ReadAnswer(client, kWithin);
        // The OK reply is allowed to leave the connection open; anything else must close it,
        // either already seen by the first read or seen by reading on until the close.
        if (got.bytes != kOkReply) {
            EXPECT_TRUE(got.closed || ReadUntilClosed(client, kWithin).closed);
        }
        ::close(client);
        // Only the first read's bytes are returned; anything read while waiting for the close is
        // not part of the answer.
        return got.bytes;
    }

    // Constructed per test, before SetUp runs, so each test counts its own accepted connections
    // from zero.
    LoopbackServer server_{testing_support::Respond(kOkReply)};
};

TEST_P(ProxyPolicyTest, BlockedHostsAreRefusedBeforeAnyConnection) {
    ASSERT_TRUE(server_.listening());
    // The policy is in place before the request is sent, so it judges this request.
    proxy_->SetPolicy(Policy(GetParam().settings));
    EXPECT_EQ(Exchange(GetParam().request), GetParam().answer);
    // Zero accepts for a refusal shows the proxy judged the host before opening a connection to
    // it.
    EXPECT_EQ(server_.Accepted(), GetParam().reachesServer ? 1 : 0);
}

// Reused by several cases and by the replacement tests below.
const nlohmann::json kLocalhostBlocked = {{"blocked_sites", {"localhost"}}};
// Allowed-only mode: every host not listed is refused.
const nlohmann::json kOnlyLocalhost = {{"allowed_sites_only", true}, {"allowed_sites", {"localhost"}}};

// Unresolvable names stand for outside hosts: a refused one is answered 403, while one
// the proxy tried to reach would be answered 502.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyPolicyTest,
    ::testing::Values(
        PolicyCase{"TunnelToBlockedSite", kLocalhostBlocked, ConnectLine("localhost:PORT"), kTunnelRefused, false},
        PolicyCase{"RequestToBlockedSite", kLocalhostBlocked, Get("http://localhost:PORT/video.mp4"),
                   kRequestForbidden, false},
        PolicyCase{"BlockedAddress", {{"blocked_sites", {"127.0.0.1"}}}, ConnectLine("127.0.0.1:PORT"),
                   kTunnelRefused, false},
        PolicyCase{"CaseAndTrailingDotChangeNothing", kLocalhostBlocked, ConnectLine("LocalHost.:PORT"),
                   kTunnelRefused, false},
        PolicyCase{"UserInfoHidesNothing", kLocalhostBlocked, Get("http://127.0.0.1@localhost:PORT/"),
                   kRequestForbidden, false},
        PolicyCase{"HostConnectedToIsJudgedWhereTheUrlReadsOtherwise", kLocalhostBlocked,
                   Get("http://127.0.0.1\\@localhost:PORT/"), kRequestForbidden, false},
        PolicyCase{"SubdomainOfBlockedSite", {{"blocked_sites", {"blocked.invalid"}}},
                   Get("http://cdn.video.blocked.invalid/clip.mp4"), kRequestForbidden, false},
        PolicyCase{"KeywordInTheHost", {{"blocked_keywords", {"casino"}}}, Get("http://www.casino.invalid/"),
                   kRequestForbidden, false},
        PolicyCase{"ShortVideoServiceWhileBlocked", {{"blocked_reels", {{"tiktok_block", true}}}},
                   Get("http://v16." + std::string(policy::kTikTokVideoDomain) + "/clip.mp4"), kRequestForbidden,
                   false},
        PolicyCase{"AllowedSiteOverridesTheBlock",
                   {{"blocked_sites", {"localhost"}}, {"allowed_sites", {"localhost"}}},
                   Get("http://localhost:PORT/"), kOkReply, true},
        PolicyCase{"OtherHostsAreServed", {{"blocked_sites", {"blocked.invalid"}}}, Get("http://127.0.0.1:PORT/"),
                   kOkReply, true},
        PolicyCase{"BlockedAddressWrittenAsIpv4MappedIpv6", {{"blocked_sites", {"127.0.0.1"}}},
                   Get("http://[::ffff:7f00:1]:PORT/"), kRequestForbidden, false},
        PolicyCase{"AllowedSitesOnlyServesTheAllowedSite", kOnlyLocalhost, Get("http://localhost:PORT/"), kOkReply,
                   true},
        PolicyCase{"AllowedSitesOnlyRefusesRequestsElsewhere", kOnlyLocalhost, Get("http://127.0.0.1:PORT/"),
                   kRequestForbidden, false},
        PolicyCase{"AllowedSitesOnlyRefusesTunnelsElsewhere", kOnlyLocalhost, ConnectLine("127.0.0.1:PORT"),
                   kTunnelRefused, false}),
    [](const auto& info) { return info.param.name; });

// Four requests: served with no policy, refused once localhost is blocked, served under an empty
// policy, and served again after nullptr removes the blocking policy; the three served ones give
// three accepts.
TEST_F(ProxyPolicyTest, ReplacedPolicyJudgesTheNextRequest) {
    ASSERT_TRUE(server_.listening());
    const std::string request = Get("http://localhost:PORT/");
    EXPECT_EQ(Exchange(request), kOkReply);
    proxy_->SetPolicy(Policy(kLocalhostBlocked));
    EXPECT_EQ(Exchange(request), kRequestForbidden);
    proxy_->SetPolicy(Policy(nlohmann::json::object()));
    EXPECT_EQ(Exchange(request), kOkReply);
    proxy_->SetPolicy(Policy(kLocalhostBlocked));
    // Clearing with nullptr replaces the blocking policy set just before, so the next request is
    // judged as if no policy had been set.
    proxy_->SetPolicy(nullptr);
    EXPECT_EQ(Exchange(request), kOkReply);
    EXPECT_EQ(server_.Accepted(), 3);
}

// Forty requests run while another thread keeps swapping between a blocking and an open policy;
// each must get one of the two whole answers.
TEST_F(ProxyPolicyTest, PolicyCanBeReplacedFromAnotherThreadWhileRequestsRun) {
    ASSERT_TRUE(server_.listening());
    const auto blocking = Policy(kLocalhostBlocked);
    const auto open = Policy(nlohmann::json::object());
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // Odd iterations install the blocking policy, even ones the open policy; yield keeps the
        // swaps frequent without a sleep.
        for (int i = 0; !done; ++i) {
            proxy_->SetPolicy(i % 2 ? blocking : open);
            std::this_thread::yield();
        }
    });
    // How many land on each side depends on timing, so neither count is required to be nonzero.
    int forbidden = 0, served = 0;
    for (int i = 0; i < 40; ++i) {
        std::string answer = Exchange(Get("http://localhost:PORT/"));
        if (answer == kRequestForbidden)
            ++forbidden;
        else if (answer == kOkReply)
            ++served;
        else
            ADD_FAILURE() << answer;
    }
    done = true;
    swapper.join();
    // Every served request made exactly one connection and no forbidden one made any.
    EXPECT_EQ(server_.Accepted(), served);
    EXPECT_EQ(forbidden + served, 40);
}

}  // namespace
}  // namespace proxy
