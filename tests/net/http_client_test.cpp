#include "net/http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/files.h"
#include "tests/support/http_server.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace net {
namespace {

using testing_support::LocalHttpServer;
using testing_support::LoopbackServer;
using testing_support::ReadText;
using testing_support::Respond;
using testing_support::TempDir;
using testing_support::WriteText;

constexpr long kTimeoutMs = 8000;

// Loopback must never go through a proxy a developer's shell may name.
void ClearProxyEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProxyEnvironment();
        httplib::Server& s = server_.server();
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/echo-query", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_param_value("lang"), "text/plain");
        });
        s.Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hop2", 302); });
        s.Get("/hop2", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/echo-query?lang=kk", 301);
        });
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + " " + req.get_header_value("Content-Type") + " " + req.body, "text/plain");
        });
        s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kMaxBodyBytes + 1024 * 1024, 'h'), "application/octet-stream");
        });
        ASSERT_TRUE(server_.Start());
    }

    LocalHttpServer server_;
};

TEST_F(HttpClientTest, GetReturnsStatusAndBody) {
    Response r = Request("GET", server_.Url("/hello"), {}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
}

TEST_F(HttpClientTest, ErrorStatusIsReturnedWithItsBody) {
    Response r = Request("GET", server_.Url("/missing"), {}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "not here");
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndTheQueryKept) {
    Response r = Request("GET", server_.Url("/hop"), {}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "kk");
}

TEST_F(HttpClientTest, PostSendsBodyAndCallersContentType) {
    Response r = Request("POST", server_.Url("/echo"), {{"Content-Type", "application/json"}}, R"({"a":1})",
                         kTimeoutMs);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"(POST application/json {"a":1})");
}

TEST_F(HttpClientTest, PostWithoutContentTypeGetsNoneAddedForIt) {
    Response r = Request("POST", server_.Url("/echo"), {}, "x=1", kTimeoutMs);
    EXPECT_EQ(r.body, "POST  x=1");
}

TEST_F(HttpClientTest, ReplyAboveTheCapIsCutAfterTheChunkThatPassesIt) {
    Response r = Request("GET", server_.Url("/huge"), {}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 200);
    EXPECT_GT(r.body.size(), kMaxBodyBytes);
    EXPECT_LT(r.body.size(), kMaxBodyBytes + 1024 * 1024);
}

TEST_F(HttpClientTest, ManyThreadsAtOnceEachGetTheirReply) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            Response r = Request("GET", server_.Url("/hello"), {}, "", kTimeoutMs);
            if (r.status == 200 && r.body == "hello") ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, 8);
}

TEST(HttpClientHeadTest, HeadersGoInListOrderWithTheUserAgent) {
    ClearProxyEnvironment();
    LoopbackServer raw(Respond("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
    ASSERT_TRUE(raw.listening());
    Response r = Request("GET", "http://127.0.0.1:" + std::to_string(raw.port()) + "/p?q=1",
                         {{"X-Machine-Id", "abc"}, {"Content-Type", "application/json"}}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok");
    ASSERT_EQ(raw.Heads().size(), 1u);
    const std::string head = raw.Heads()[0];
    EXPECT_EQ(head.rfind("GET /p?q=1 HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("X-Machine-Id: abc\r\nContent-Type: application/json\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("User-Agent: VandrelBrowser/4.0.4\r\n"), std::string::npos) << head;
}

TEST(HttpClientHeadTest, HeaderWithALineBreakIsNeverSent) {
    ClearProxyEnvironment();
    LoopbackServer raw(Respond("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
    ASSERT_TRUE(raw.listening());
    Response r = Request("GET", "http://127.0.0.1:" + std::to_string(raw.port()) + "/",
                         {{"X-Machine-Id", "abc\r\nX-Admin: 1"}}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(raw.Accepted(), 0);
}

struct EncodedCase {
    const char* name;
    const char* encoding;
    std::string bytes;
    const char* text;
};

class HttpClientDecodingTest : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(HttpClientDecodingTest, CompressedReplyArrivesDecoded) {
    ClearProxyEnvironment();
    const EncodedCase& c = GetParam();
    LoopbackServer raw(Respond("HTTP/1.1 200 OK\r\nContent-Encoding: " + std::string(c.encoding) +
                               "\r\nContent-Length: " + std::to_string(c.bytes.size()) +
                               "\r\nConnection: close\r\n\r\n" + c.bytes));
    ASSERT_TRUE(raw.listening());
    Response r = Request("GET", "http://127.0.0.1:" + std::to_string(raw.port()) + "/", {}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, HttpClientDecodingTest,
    ::testing::Values(
        // gzip and zlib streams of the texts, made once with Python's gzip and zlib modules.
        EncodedCase{"Gzip", "gzip",
                    std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\x48\x2b\xca\xcf"
                                "\x55\x48\x54\x48\xaf\xca\x2c\x50\x48\xca\x4f\xa9\x04\x00\x9e\xd1\xc8\x4f\x16\x00"
                                "\x00\x00",
                                42),
                    "hello from a gzip body"},
        EncodedCase{"Deflate", "deflate",
                    std::string("\x78\x9c\xcb\x48\xcd\xc9\xc9\x57\x48\x2b\xca\xcf\x55\x48\x54\x48\x49\x4d\xcb\x49"
                                "\x2c\x49\x55\x48\xca\x4f\xa9\x04\x00\x76\xfa\x09\x2d",
                                33),
                    "hello from a deflate body"}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
    const char* name;
    std::string url;
};

class HttpClientFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HttpClientFailureTest, GivesStatusZeroAndNoBody) {
    ClearProxyEnvironment();
    Response r = Request("GET", GetParam().url, {}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, "");
    TempDir dir;
    EXPECT_FALSE(DownloadFile(GetParam().url, dir / "f", {}));
    EXPECT_FALSE(app::IsFile(dir / "f.part"));
}

INSTANTIATE_TEST_SUITE_P(
    Urls, HttpClientFailureTest,
    ::testing::Values(FailureCase{"NoScheme", "127.0.0.1/hello"}, FailureCase{"FtpScheme", "ftp://127.0.0.1/x"},
                      FailureCase{"FileScheme", "file:///etc/hostname"},
                      FailureCase{"HostOf256Characters", "http://" + std::string(252, 'a') + ".com/"},
                      FailureCase{"PathTooLong", "http://127.0.0.1:1/" + std::string(4096, 'p')},
                      FailureCase{"NobodyListening", "http://127.0.0.1:1/"}, FailureCase{"Empty", ""}),
    [](const auto& info) { return info.param.name; });

TEST(HttpClientCutTest, ReplyCutShortOfItsLengthIsAFailure) {
    ClearProxyEnvironment();
    LoopbackServer raw(Respond("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 100));
    ASSERT_TRUE(raw.listening());
    Response r = Request("GET", "http://127.0.0.1:" + std::to_string(raw.port()) + "/", {}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, "");
}

TEST(HttpClientStallTest, SilentServerFailsAfterTheTimeout) {
    ClearProxyEnvironment();
    LoopbackServer silent(testing_support::Silent());
    ASSERT_TRUE(silent.listening());
    Response r = Request("GET", "http://127.0.0.1:" + std::to_string(silent.port()) + "/", {}, "", 1000);
    EXPECT_EQ(r.status, 0);
}

class HttpsRedirectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProxyEnvironment();
        ASSERT_TRUE(testing_support::WriteSelfSignedCertificate(cert_, dir_ / "key.pem"));
        https_ = std::make_unique<LocalHttpServer>(cert_, dir_ / "key.pem");
        plain_.server().Get("/landing", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("plain landing", "text/plain");
        });
        ASSERT_TRUE(plain_.Start());
        std::string target = plain_.Url("/landing");
        https_->server().Get("/go", [target](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(target, 302);
        });
        ASSERT_TRUE(https_->Start());
    }

    TempDir dir_;
    std::string cert_ = dir_ / "cert.pem";
    LocalHttpServer plain_;
    std::unique_ptr<LocalHttpServer> https_;
};

TEST_F(HttpsRedirectTest, HttpsToHttpRedirectIsFollowed) {
    Response r = Request("GET", https_->Url("/go"), {}, "", kTimeoutMs, TestTrust{cert_});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "plain landing");
    EXPECT_TRUE(DownloadFile(https_->Url("/go"), dir_ / "landing.txt", {}, kAnySize, TestTrust{cert_}));
    EXPECT_EQ(ReadText(dir_ / "landing.txt"), "plain landing");
}

TEST_F(HttpsRedirectTest, UntrustedCertificateFailsTheTransfer) {
    Response r = Request("GET", https_->Url("/go"), {}, "", kTimeoutMs);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(DownloadFile(https_->Url("/go"), dir_ / "landing.txt", {}));
    EXPECT_FALSE(app::IsFile(dir_ / "landing.txt"));
}

class DownloadFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProxyEnvironment();
        httplib::Server& s = server_.server();
        s.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(content_, "application/octet-stream");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                sink.write("first-", 6);
                sink.write("second", 6);
                sink.done();
                return true;
            });
        });
        s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                const std::string chunk(64 * 1024, 'e');
                for (int i = 0; i < 256 && sink.is_writable(); ++i) {
                    if (!sink.write(chunk.data(), chunk.size())) break;
                }
                sink.done();
                return true;
            });
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 500 && sink.is_writable(); ++i) {
                    if (!sink.write("slow chunk", 10)) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                slowEnded_ = true;
                sink.done();
                return true;
            });
        });
        ASSERT_TRUE(server_.Start());
        WriteText(target_, "older file");
    }

    std::string content_ = std::string(3 * kDownloadBufferBytes + 17, 'd');
    TempDir dir_;
    std::string target_ = dir_ / "target.bin";
    std::atomic<bool> slowEnded_{false};
    LocalHttpServer server_;
};

struct LimitCase {
    const char* name;
    const char* path;
    uint64_t maxBytes;
};

class DownloadLimitTest : public DownloadFileTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DownloadLimitTest, ReplyAboveTheLimitIsStoppedWithoutTrace) {
    uint64_t mostReceived = 0;
    EXPECT_FALSE(DownloadFile(server_.Url(GetParam().path), target_,
                              [&](uint64_t received, uint64_t) {
                                  mostReceived = std::max(mostReceived, received);
                                  return true;
                              },
                              GetParam().maxBytes));
    EXPECT_LE(mostReceived, GetParam().maxBytes);
    EXPECT_FALSE(app::IsFile(target_ + ".part"));
    EXPECT_EQ(ReadText(target_), "older file");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadLimitTest,
    ::testing::Values(LimitCase{"AnnouncedLengthAboveTheLimit", "/file", 3 * kDownloadBufferBytes},
                      LimitCase{"OneByteAboveTheLimit", "/file", 3 * kDownloadBufferBytes + 16},
                      LimitCase{"StreamWithoutLengthRunsPastTheLimit", "/endless", 1024 * 1024}),
    [](const auto& info) { return info.param.name; });

TEST_F(DownloadFileTest, ReplyOfExactlyTheLimitIsStored) {
    ASSERT_TRUE(DownloadFile(server_.Url("/file"), target_, {}, content_.size()));
    EXPECT_EQ(ReadText(target_), content_);
}

TEST_F(DownloadFileTest, LinkPlantedAtThePartFileIsNeverFollowed) {
    const std::string outside = dir_ / "outside";
    WriteText(outside, "precious");
    ASSERT_EQ(::symlink(outside.c_str(), (target_ + ".part").c_str()), 0);
    ASSERT_TRUE(DownloadFile(server_.Url("/file"), target_, {}));
    EXPECT_EQ(ReadText(outside), "precious");
    EXPECT_EQ(ReadText(target_), content_);
    EXPECT_FALSE(app::IsFile(target_ + ".part"));
}

TEST_F(DownloadFileTest, CompleteDownloadReplacesTheTargetAndReportsProgress) {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    ASSERT_TRUE(DownloadFile(server_.Url("/file"), target_, [&](uint64_t received, uint64_t total) {
        calls.emplace_back(received, total);
        return true;
    }));
    EXPECT_EQ(ReadText(target_), content_);
    EXPECT_FALSE(app::IsFile(target_ + ".part"));
    ASSERT_GE(calls.size(), 2u);
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);
    EXPECT_EQ(calls.back(), std::make_pair(uint64_t(content_.size()), uint64_t(content_.size())));
}

TEST_F(DownloadFileTest, NotFoundLeavesNoFileAndKeepsTheTarget) {
    bool called = false;
    EXPECT_FALSE(DownloadFile(server_.Url("/missing"), target_, [&](uint64_t, uint64_t) { return called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(app::IsFile(target_ + ".part"));
    EXPECT_EQ(ReadText(target_), "older file");
}

TEST_F(DownloadFileTest, ReplyWithoutLengthSucceedsWithTotalZero) {
    uint64_t lastTotal = 99;
    ASSERT_TRUE(DownloadFile(server_.Url("/chunked"), target_, [&](uint64_t, uint64_t total) {
        lastTotal = total;
        return true;
    }));
    EXPECT_EQ(lastTotal, 0u);
    EXPECT_EQ(ReadText(target_), "first-second");
}

TEST_F(DownloadFileTest, CancelOnTheFirstCallStopsAndRemovesThePart) {
    int calls = 0;
    EXPECT_FALSE(DownloadFile(server_.Url("/slow"), target_, [&](uint64_t, uint64_t) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(app::IsFile(target_ + ".part"));
    EXPECT_EQ(ReadText(target_), "older file");
}

TEST_F(DownloadFileTest, ConnectionClosedShortOfTheLengthLeavesNothing) {
    LoopbackServer raw(Respond("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 100));
    ASSERT_TRUE(raw.listening());
    EXPECT_FALSE(DownloadFile("http://127.0.0.1:" + std::to_string(raw.port()) + "/f", target_, {}));
    EXPECT_FALSE(app::IsFile(target_ + ".part"));
    EXPECT_EQ(ReadText(target_), "older file");
}

TEST_F(DownloadFileTest, EmptyReplyMakesAnEmptyFile) {
    content_.clear();
    ASSERT_TRUE(DownloadFile(server_.Url("/file"), target_, {}));
    EXPECT_EQ(ReadText(target_), "");
}

TEST_F(DownloadFileTest, TargetInAMissingFolderFailsWithoutTrace) {
    EXPECT_FALSE(DownloadFile(server_.Url("/file"), dir_ / "no/such/folder/f", {}));
    EXPECT_FALSE(app::IsDirectory(dir_ / "no"));
}

}  // namespace
}  // namespace net
