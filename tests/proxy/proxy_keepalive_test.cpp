// Many requests on one connection to the proxy: each judged on its own, each body carried
// exactly, each answer passed on up to where its framing ends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "policy/compiled_policy.h"
#include "proxy/request_head.h"
#include "tests/proxy/proxy_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_client.h"

namespace proxy {
namespace {

using namespace std::chrono_literals;
using testing_support::ReadUntilClosed;
using testing_support::SendText;

// Bounds every read and wait in these tests, so a proxy that hangs fails the test instead of
// blocking it.
constexpr auto kWithin = 10s;

// An HTTP/1.1 server on 127.0.0.1 as lenient as many are: it reads requests one after
// another on each connection (a body by Content-Length or chunks), records each request line
// and body, and answers each with what the script gives for its number (from 0, over all
// connections). An empty script answer closes the connection unanswered.
class RecordingServer {
public:
    using Script = std::function<std::string(int request)>;

    // When the listener cannot be made, the port stays 0, which each test checks, and no thread
    // starts. The acceptor loops until accept fails, which the destructor brings about by shutting
    // the listener; each accepted peer is counted, kept for later shutdown and served by its own
    // worker.
    explicit RecordingServer(Script script) : script_(std::move(script)) {
        listener_ = ListenOnLoopback(16, port_);
        if (listener_ < 0) return;
        acceptor_ = std::thread([this] {
            while (true) {
                const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) return;
                std::lock_guard<std::mutex> hold(lock_);
                ++connections_;
                peers_.push_back(peer);
                workers_.emplace_back([this, peer] {
                    // std::stoul throws on a length or chunk size with no digits; shutting the
                    // peer down then shows the other side a close.
                    try {
                        Converse(peer);
                    } catch (const std::exception&) {
                        ::shutdown(peer, SHUT_RDWR);  // a line this lenient reader cannot take
                    }
                });
            }
        });
    }

    // Order matters: shutting the listener ends the acceptor; once it is joined no worker can be
    // added, so shutting each peer makes every blocked recv return and each worker end; only after
    // the joins are the descriptors closed, so no worker reads one that was closed under it.
    ~RecordingServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (int peer : peers_) ::shutdown(peer, SHUT_RDWR);
        }
        for (std::thread& worker : workers_) worker.join();
        for (int peer : peers_) ::close(peer);
        ::close(listener_);
    }

    int port() const { return port_; }
    // Counts accepted connections, not requests.
    int Connections() const {
        std::lock_guard<std::mutex> hold(lock_);
        return connections_;
    }
    // "METHOD /path" of each request, in arrival order.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    std::vector<std::string> Bodies() const {
        std::lock_guard<std::mutex> hold(lock_);
        return bodies_;
    }

private:
    // Up to and including the next CRLF; false at the end of the stream.
    static bool ReadLine(int peer, std::string& in, std::string& line) {
        // `in` carries bytes read past the previous line between calls, so pipelined requests
        // arriving in one recv are not lost; on end of stream or error false is returned and the
        // partial bytes stay in `in`.
        while (in.find("\r\n") == std::string::npos) {
            char piece[4096];
            const ssize_t got = ::recv(peer, piece, sizeof piece, 0);
            if (got <= 0) return false;
            in.append(piece, static_cast<size_t>(got));
        }
        const size_t end = in.find("\r\n") + 2;
        line = in.substr(0, end);
        in.erase(0, end);
        return true;
    }

    // Appends exactly `count` bytes to `out` and keeps any surplus in `in` for the next request;
    // for example with 1000 body bytes buffered and count 200000 it receives until at least 200000
    // are there.
    static bool ReadBytes(int peer, std::string& in, size_t count, std::string& out) {
        while (in.size() < count) {
            char piece[4096];
            const ssize_t got = ::recv(peer, piece, sizeof piece, 0);
            if (got <= 0) return false;
            in.append(piece, static_cast<size_t>(got));
        }
        out += in.substr(0, count);
        in.erase(0, count);
        return true;
    }

    // Per request: the request line, header lines up to the blank line, then the body, chunked
    // when any Transfer-Encoding mentions chunked, otherwise by the last Content-Length seen (0
    // without one). stoul is lenient: "0, 40" reads as 0 and "+4" as 4, so only the proxy can stop
    // such heads.
    void Converse(int peer) {
        std::string in;
        while (true) {
            std::string requestLine, line;
            if (!ReadLine(peer, in, requestLine)) return;
            size_t length = 0;
            bool chunked = false;
            while (ReadLine(peer, in, line) && line != "\r\n") {
                std::string lower = line;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lower.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
                if (lower.rfind("transfer-encoding:", 0) == 0 && lower.find("chunked") != std::string::npos)
                    chunked = true;
            }
            std::string body;
            if (chunked) {
                // size starts at 1 only to enter the loop. stoul stops at ';', so "4;x=y" reads as
                // 4; each non-zero chunk's data is followed by one more line read as its line end.
                // For "4;x=y\r\nbody\r\n0\r\nT: 1\r\n\r\n" the body becomes "body", then the
                // trailer line and the blank line are consumed.
                for (size_t size = 1; size != 0;) {
                    if (!ReadLine(peer, in, line)) return;
                    size = std::stoul(line, nullptr, 16);
                    if (size != 0 && (!ReadBytes(peer, in, size, body) || !ReadLine(peer, in, line))) return;
                }
                do {
                    if (!ReadLine(peer, in, line)) return;
                } while (line != "\r\n");  // trailers
            } else if (!ReadBytes(peer, in, length, body)) {
                return;
            }
            int number;
            {
                std::lock_guard<std::mutex> hold(lock_);
                // rfind(' ') cuts the version and CRLF: "GET /0 HTTP/1.1\r\n" is recorded as "GET
                // /0".
                requests_.push_back(requestLine.substr(0, requestLine.rfind(' ')));
                bodies_.push_back(body);
                // requests_ is shared by all connections, so numbers run across them; taking the
                // number under the same lock as the push keeps two workers from getting the same
                // one.
                number = static_cast<int>(requests_.size()) - 1;
            }
            // The script runs outside the lock. An empty answer shuts the peer down unanswered,
            // which the retry tests use to act as a server that dropped a kept connection.
            const std::string answer = script_(number);
            if (answer.empty() || !SendText(peer, answer)) {
                ::shutdown(peer, SHUT_RDWR);
                return;
            }
        }
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    // Mutable so the const getters can lock it while workers write.
    mutable std::mutex lock_;
    int connections_ = 0;
    // Descriptors stay open until the destructor so it can shut each one down.
    std::vector<int> peers_;
    std::vector<std::string> requests_;
    std::vector<std::string> bodies_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A 200 framed by Content-Length: Answer("ok0") is "HTTP/1.1 200 OK\r\nContent-Length:
// 3\r\n\r\nok0".
std::string Answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// "localhost" is blocked and 127.0.0.1 is not: both reach the same server, so whatever of a
// request naming the blocked host reaches it shows.
class KeepAliveTest : public ProxyTest {
protected:
    // The base SetUp has started the proxy; only then is the policy blocking "localhost" set on
    // it.
    void SetUp() override {
        ProxyTest::SetUp();
        proxy_->SetPolicy(std::make_shared<const policy::CompiledPolicy>(
            nlohmann::json{{"blocked_sites", {"localhost"}}}));
    }

    // Absolute-form targets, as a client sends to a proxy.
    std::string Allowed(const RecordingServer& server, const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }
    std::string Blocked(const RecordingServer& server, const std::string& path) const {
        return "http://localhost:" + std::to_string(server.port()) + path;
    }
};

// Each request is sent only after the previous answer; the open client connection and the single
// server connection show the proxy reused both.
TEST_F(KeepAliveTest, RequestsOnOneConnectionShareOneServerConnection) {
    RecordingServer server([](int n) { return Answer("answer" + std::to_string(n)); });
    ASSERT_NE(server.port(), 0);
    int client = Open("");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SendText(client, "GET " + Allowed(server, "/" + std::to_string(i)) + " HTTP/1.1\r\n\r\n"));
        auto got = ReadAnswer(client, kWithin);
        EXPECT_EQ(got.bytes, Answer("answer" + std::to_string(i)));
        EXPECT_FALSE(got.closed);
    }
    ::close(client);
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET /0", "GET /1", "GET /2"}));
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(KeepAliveTest, AnAllowedSecondRequestReachesItsOwnServer) {
    RecordingServer first([](int) { return Answer("first"); });
    RecordingServer second([](int) { return Answer("second"); });
    ASSERT_NE(first.port(), 0);
    ASSERT_NE(second.port(), 0);
    // Both requests go in one send; the second names another port, so the proxy must not send it
    // on the first server's connection.
    int client = Open("GET " + Allowed(first, "/a") + " HTTP/1.1\r\n\r\nGET " + Allowed(second, "/b") +
                      " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAnswer(client, kWithin).bytes, Answer("first"));
    EXPECT_EQ(ReadAnswer(client, kWithin).bytes, Answer("second"));
    ::close(client);
    EXPECT_EQ(first.Requests(), std::vector<std::string>{"GET /a"});
    EXPECT_EQ(second.Requests(), std::vector<std::string>{"GET /b"});
}

// The request that follows an answer on a kept connection is judged as if it came first.
TEST_F(KeepAliveTest, ABlockedRequestAfterAnAnswerIsRefusedAndReachesNoServer) {
    RecordingServer server([](int) { return Answer("ok"); });
    ASSERT_NE(server.port(), 0);
    int client = Open("GET " + Allowed(server, "/first") + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAnswer(client, kWithin).bytes, Answer("ok"));
    // The Host field names the allowed address, yet the request is refused: the target in the
    // request line is what is judged.
    ASSERT_TRUE(SendText(client, "GET " + Blocked(server, "/reused") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, kRequestForbidden);
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"GET /first"});
    EXPECT_EQ(server.Connections(), 1);
}

// The server takes the second request on its kept connection and closes it unanswered, as
// one does whose idle limit ran out just then.
TEST_F(KeepAliveTest, ARequestWithoutBodyIsAskedAgainWhenTheKeptServerConnectionEnds) {
    // Request 0 is answered, request 1 (the second on the kept connection) is closed unanswered,
    // and the proxy's resend on a new connection becomes request 2, so the client gets "ok2" and
    // the server sees /second twice over two connections.
    RecordingServer server([](int n) { return n == 1 ? std::string() : Answer("ok" + std::to_string(n)); });
    ASSERT_NE(server.port(), 0);
    int client = Open("GET " + Allowed(server, "/first") + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAnswer(client, kWithin).bytes, Answer("ok0"));
    ASSERT_TRUE(SendText(client, "GET " + Allowed(server, "/second") + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(ReadAnswer(client, kWithin).bytes, Answer("ok2"));
    ::close(client);
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET /first", "GET /second", "GET /second"}));
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(KeepAliveTest, ARequestWithABodyIsNeverSentTwice) {
    // The POST is dropped unanswered like the GET above, but with a body it is not resent: the
    // client gets kRequestRefused and a close, and the server saw it once.
    RecordingServer server([](int n) { return n == 1 ? std::string() : Answer("ok"); });
    ASSERT_NE(server.port(), 0);
    int client = Open("GET " + Allowed(server, "/first") + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAnswer(client, kWithin).bytes, Answer("ok"));
    ASSERT_TRUE(SendText(client, "POST " + Allowed(server, "/pay") + " HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi"));
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, kRequestRefused);
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET /first", "POST /pay"}));
}

TEST_F(KeepAliveTest, RequestBodyReachesTheServerWholeAndTheNextRequestFollows) {
    RecordingServer server([](int n) { return Answer(std::to_string(n)); });
    ASSERT_NE(server.port(), 0);
    // 200000 bytes; 1000 go with the head and the rest, with the next request, from another
    // thread, so the test can read answers while the writer may be blocked on full buffers.
    const std::string body = testing_support::PatternBytes(7, 200000);
    int client = Open("POST " + Allowed(server, "/up") + " HTTP/1.1\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 1000));
    std::thread writer([&] {
        EXPECT_TRUE(SendText(client, body.substr(1000) + "GET " + Allowed(server, "/next") + " HTTP/1.1\r\n\r\n"));
    });
    EXPECT_EQ(ReadAnswer(client, kWithin).bytes, Answer("0"));
    EXPECT_EQ(ReadAnswer(client, kWithin).bytes, Answer("1"));
    writer.join();
    ::close(client);
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"POST /up", "GET /next"}));
    ASSERT_EQ(server.Bodies().size(), 2u);
    // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing 200000 bytes.
    EXPECT_TRUE(server.Bodies()[0] == body);
}

TEST_F(KeepAliveTest, AKeptConnectionLeftSilentEndsAfterTheIdleLimit) {
    // Replaces the proxy SetUp started with one whose idle limit is 300 ms; only allowed targets
    // are used here.
    StartProxy(300ms);
    RecordingServer server([](int) { return Answer("x"); });
    ASSERT_NE(server.port(), 0);
    int client = Open("GET " + Allowed(server, "/") + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAnswer(client, kWithin).bytes, Answer("x"));
    // The client sends nothing after the answer; within kWithin the proxy must close with no
    // further bytes.
    auto rest = ReadUntilClosed(client, kWithin);
    ::close(client);
    EXPECT_TRUE(rest.closed);
    EXPECT_EQ(rest.bytes, "");
}

// A request a client sends after others on the same connection: each case says what the
// client gets for the whole stream and which requests reached the server.
struct RequestCase {
    const char* name;
    // ALLOWED and BLOCKED stand for http://127.0.0.1:PORT and http://localhost:PORT.
    std::string stream;
    std::string answers;  // OK0, OK1 stand for the server's answers to its first two requests
    // "METHOD /path" of each request the server recorded, in order; empty when nothing reached it.
    std::vector<std::string> reached;
};

// gtest prints the case name instead of the raw stream.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class SmugglingTest : public KeepAliveTest, public ::testing::WithParamInterface<RequestCase> {};

// Searching resumes after the inserted text, so a replacement that contains `from` is not replaced
// again.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(SmugglingTest, NothingUnjudgedReachesTheServer) {
    RecordingServer server([](int n) { return Answer("ok" + std::to_string(n)); });
    ASSERT_NE(server.port(), 0);
    const std::string port = std::to_string(server.port());
    std::string stream = Replace(GetParam().stream, "ALLOWED", "http://127.0.0.1:" + port);
    stream = Replace(stream, "BLOCKED", "http://localhost:" + port);

    // The whole stream goes in one send; its result is ignored because the proxy may close before
    // every byte is taken.
    int client = Open("");
    (void)SendText(client, stream);
    // Reading to the close needs every case to end with one: a refusal, a bad-request answer, or
    // the client's Connection: close.
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);

    std::string answers = Replace(GetParam().answers, "OK0", Answer("ok0"));
    answers = Replace(answers, "OK1", Answer("ok1"));
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, answers);
    EXPECT_EQ(server.Requests(), GetParam().reached);
}

// std::string copies let the case table join them to literals with +.
const std::string kForbidden(kRequestForbidden);
const std::string kBad(kBadRequest);

// In each kBad case the whole stream is refused before anything is forwarded, even the allowed
// first request, so `reached` is empty; the two refused-after-OK0 cases show a blocked request
// after a correctly framed body is still judged. When the client asks to close, the proxy adds
// Connection: close after the status line of its answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmugglingTest,
    ::testing::Values(
        RequestCase{"PipelinedRequestToABlockedHost",
                    "GET ALLOWED/first HTTP/1.1\r\n\r\nGET BLOCKED/smuggled HTTP/1.1\r\n\r\n", "OK0" + kForbidden,
                    {"GET /first"}},
        RequestCase{"TheClientAsksToCloseAfterItsSecondRequest",
                    "GET ALLOWED/first HTTP/1.1\r\n\r\nGET ALLOWED/second HTTP/1.1\r\nConnection: close\r\n\r\n",
                    "OK0" + Replace(Answer("ok1"), "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\nConnection: close\r\n"),
                    {"GET /first", "GET /second"}},
        RequestCase{"ContentLengthBodyThenABlockedRequest",
                    "POST ALLOWED/first HTTP/1.1\r\nContent-Length: 4\r\n\r\nbodyGET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    "OK0" + kForbidden, {"POST /first"}},
        RequestCase{"ChunkedBodyThenABlockedRequest",
                    "POST ALLOWED/first HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nbody\r\n0\r\nT: 1\r\n\r\n"
                    "GET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    "OK0" + kForbidden, {"POST /first"}},
        RequestCase{"LengthAndChunkedTogether",
                    "POST ALLOWED/first HTTP/1.1\r\nContent-Length: 40\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                    "GET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    kBad, {}},
        RequestCase{"TwoDifferentLengths",
                    "POST ALLOWED/first HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 40\r\n\r\n"
                    "GET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    kBad, {}},
        RequestCase{"LengthListThatDisagrees",
                    "POST ALLOWED/first HTTP/1.1\r\nContent-Length: 0, 40\r\n\r\nGET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    kBad, {}},
        RequestCase{"SignedLength",
                    "POST ALLOWED/first HTTP/1.1\r\nContent-Length: +4\r\n\r\nbodyGET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    kBad, {}},
        RequestCase{"CodingOtherThanChunked",
                    "POST ALLOWED/first HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n"
                    "GET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    kBad, {}},
        RequestCase{"FoldedCodingLine",
                    "POST ALLOWED/first HTTP/1.1\r\nX: a\r\n Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                    "GET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    kBad, {}},
        RequestCase{"BlankBeforeTheColon",
                    "POST ALLOWED/first HTTP/1.1\r\nContent-Length : 4\r\n\r\nbodyGET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    kBad, {}},
        RequestCase{"BareLineFeedInsideTheHead",
                    "GET ALLOWED/first HTTP/1.1\r\nX: a\nGET BLOCKED/smuggled HTTP/1.1\r\n\r\n", kBad, {}},
        RequestCase{"BareLineFeedEndsNoRequestLine",
                    "GET ALLOWED/first HTTP/1.1\nGET BLOCKED/smuggled HTTP/1.1\r\n\r\n", kBad, {}},
        RequestCase{"ChunkSizeTooLarge",
                    "POST ALLOWED/first HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n"
                    "GET BLOCKED/smuggled HTTP/1.1\r\n\r\n",
                    kBad, {}},
        RequestCase{"ChunkWithoutItsLineEnd",
                    "POST ALLOWED/first HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbodyGET BLOCKED/smuggled "
                    "HTTP/1.1\r\n\r\n",
                    kBad, {}}),
    [](const auto& info) { return info.param.name; });

// What a server sends back for the first request, and what the client then gets for it and
// for a second request on the same connection.
struct AnswerCase {
    // Shown by gtest in place of the case.
    const char* name;
    std::string method;
    std::string firstReply;          // the server's raw bytes; the connection stays open after them
    std::string firstAnswer;         // what the client gets for the first request
    bool clientKept;                 // the second request is served on the same client connection
    int serverConnections;           // with clientKept: connections the server saw for both
};

// gtest prints the name instead of the raw replies.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class AnswerFramingTest : public KeepAliveTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerFramingTest, EndsWhereItsFramingSays) {
    const AnswerCase& c = GetParam();
    // Only request 0 gets the case's raw reply; every later one, the second request included, gets
    // a plain framed "second".
    RecordingServer server([&](int n) { return n == 0 ? c.firstReply : Answer("second"); });
    ASSERT_NE(server.port(), 0);
    int client = Open(c.method + " " + Allowed(server, "/first") + " HTTP/1.1\r\n\r\n");
    // Reading just the expected size leaves any wrongly forwarded extra bytes in the stream, where
    // the check of the second answer sees them.
    auto first = ReadUntilClosed(client, kWithin, c.firstAnswer.size());
    EXPECT_EQ(first.bytes, c.firstAnswer);
    if (c.clientKept) {
        ASSERT_TRUE(SendText(client, "GET " + Allowed(server, "/second") + " HTTP/1.1\r\n\r\n"));
        auto second = ReadAnswer(client, kWithin);
        EXPECT_EQ(second.bytes, Answer("second"));
        // 2 where the first reply ran past its framing: the proxy must drop that server connection
        // and open a new one.
        EXPECT_EQ(server.Connections(), c.serverConnections);
    } else {
        // The proxy must close the client connection after the first answer with nothing more.
        auto rest = ReadUntilClosed(client, kWithin);
        EXPECT_TRUE(rest.closed);
        EXPECT_EQ(rest.bytes, "");
    }
    ::close(client);
}

// The status line followed by the Connection: close the proxy inserts right after it when it ends
// the client connection.
const std::string kClosing = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
// A std::string copy so the case table can use it as a value.
const std::string kRefused(kRequestRefused);

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerFramingTest,
    ::testing::Values(
        AnswerCase{"Length", "GET", Answer("hello"), Answer("hello"), true, 1},
        AnswerCase{"Chunked", "GET",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n", true, 1},
        AnswerCase{"HopByHopFieldsDropped", "GET",
                   "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\nContent-Length: 2\r\n\r\nhi",
                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", true, 1},
        AnswerCase{"AnswerToHeadHasNoBody", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n",
                   "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", true, 1},
        AnswerCase{"NoContentHasNoBody", "GET", "HTTP/1.1 204 No Content\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\n",
                   true, 1},
        AnswerCase{"NotModifiedHasNoBody", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n",
                   "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", true, 1},
        AnswerCase{"ContinueThenTheAnswer", "GET", "HTTP/1.1 100 Continue\r\n\r\n" + Answer("hello"),
                   "HTTP/1.1 100 Continue\r\n\r\n" + Answer("hello"), true, 1},
        // Bytes past the framing are no answer to the next request: they go with the connection.
        AnswerCase{"MoreThanItsLength", "GET", Answer("hello") + Answer("forged"), Answer("hello"), true, 2},
        AnswerCase{"BodyAfterNoContent", "GET", "HTTP/1.1 204 No Content\r\n\r\n" + Answer("forged"),
                   "HTTP/1.1 204 No Content\r\n\r\n", true, 2},
        AnswerCase{"BodyAfterTheAnswerToHead", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n" + Answer("f"),
                   "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n", true, 2},
        AnswerCase{"ServerAsksToClose", "GET", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nhi",
                   kClosing + "Content-Length: 2\r\n\r\nhi", false, 0},
        AnswerCase{"Http10Closes", "GET", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi",
                   "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nhi", false, 0},
        AnswerCase{"LengthAndChunkedTogether", "GET",
                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", kRefused,
                   false, 0},
        AnswerCase{"ConflictingLengths", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nhi",
                   kRefused, false, 0},
        AnswerCase{"LengthThatIsNoNumber", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\nhi", kRefused,
                   false, 0},
        AnswerCase{"FoldedField", "GET", "HTTP/1.1 200 OK\r\nX: a\r\n Content-Length: 2\r\n\r\nhi", kRefused, false,
                   0},
        AnswerCase{"NoStatusLine", "GET", "hello\r\n\r\n", kRefused, false, 0},
        AnswerCase{"SwitchWithoutBeingAsked", "GET", "HTTP/1.1 101 Switching Protocols\r\n\r\n", kRefused, false, 0},
        AnswerCase{"HeadThatNeverEnds", "GET", "HTTP/1.1 200 OK\r\nX: " + std::string(100000, 'a'), kRefused, false,
                   0},
        AnswerCase{"AbsurdChunkSize", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n",
                   // The size's digits pass until one too many; then the connection ends.
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(15, 'f'), false, 0},
        AnswerCase{"ChunkDataWithoutItsLineEnd", "GET",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhiXX0\r\n\r\n",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi", false, 0}),
    [](const auto& info) { return info.param.name; });

// Without framing the answer runs until the server closes: passed on whole, then the client's
// connection ends too.
TEST_F(KeepAliveTest, AnAnswerWithoutFramingIsReadToTheCloseAndEndsTheConnection) {
    // This server answers nothing; it is only an allowed target for the pipelined second request,
    // and its zero connections show that request was never forwarded.
    RecordingServer server([](int) { return std::string(); });
    testing_support::LoopbackServer unframed(testing_support::Respond("HTTP/1.1 200 OK\r\n\r\n", 300000));
    ASSERT_TRUE(unframed.listening());
    int client = Open("GET http://127.0.0.1:" + std::to_string(unframed.port()) + "/ HTTP/1.1\r\n\r\nGET " +
                      Allowed(server, "/never") + " HTTP/1.1\r\n\r\n");
    auto got = ReadUntilClosed(client, kWithin);
    ::close(client);
    EXPECT_TRUE(got.closed);
    // The client gets the head with Connection: close added, then all 300000 body bytes; only the
    // first 100 bytes are printed on failure.
    EXPECT_TRUE(got.bytes == kClosing + "\r\n" + testing_support::PatternBytes(0, 300000)) << got.bytes.substr(0, 100);
    EXPECT_EQ(server.Connections(), 0);
}

}  // namespace
}  // namespace proxy
