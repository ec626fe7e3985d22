#include "proxy/framing.h"

#include <gtest/gtest.h>

#include <string>

namespace proxy {
namespace {

struct BodyCase {
    const char* name;
    Framing framing;
    std::string bytes;
    // How many of the bytes are the body's; SIZE_MAX when the body is refused instead.
    size_t body;
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class BodyReaderTest : public ::testing::TestWithParam<BodyCase> {};

constexpr size_t kRefused = SIZE_MAX;

// The same end is found whether the bytes come at once or one by one.
TEST_P(BodyReaderTest, FindsTheEndInOnePieceAndByteByByte) {
    const BodyCase& c = GetParam();
    BodyReader whole(c.framing);
    const size_t taken = whole.Take(c.bytes);
    BodyReader single(c.framing);
    size_t one = 0;
    while (one < c.bytes.size() && !single.Done() && !single.Failed()) one += single.Take(c.bytes.substr(one, 1));
    if (c.body == kRefused) {
        EXPECT_TRUE(whole.Failed());
        EXPECT_TRUE(single.Failed());
        return;
    }
    EXPECT_TRUE(whole.Done());
    EXPECT_EQ(taken, c.body);
    EXPECT_TRUE(single.Done());
    EXPECT_EQ(one, c.body);
}

const Framing kChunked{BodyKind::kChunked, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyReaderTest,
    ::testing::Values(
        BodyCase{"LengthStopsAtItsEnd", {BodyKind::kLength, 5}, "helloGET / HTTP/1.1\r\n\r\n", 5},
        BodyCase{"NoBodyTakesNothing", {BodyKind::kNone, 0}, "GET / HTTP/1.1\r\n\r\n", 0},
        BodyCase{"Chunks", kChunked, "5\r\nhello\r\nA\r\n0123456789\r\n0\r\n\r\nNEXT", 30},
        BodyCase{"ExtensionsAndTrailers", kChunked, "5;a=b\r\nhello\r\n0;x\r\nT: 1\r\nU: 2\r\n\r\nNEXT", 33},
        BodyCase{"LeadingZeros", kChunked, "0005\r\nhello\r\n000\r\n\r\n", 20},
        BodyCase{"UpperCaseHex", kChunked, "A\r\n0123456789\r\n0\r\n\r\n", 20},
        BodyCase{"FifteenDigitsAllowed", kChunked, "000000000000000\r\n\r\n", 19},
        BodyCase{"SixteenDigitsRefused", kChunked, "1000000000000000\r\n", kRefused},
        BodyCase{"NoDigits", kChunked, ";x\r\n", kRefused},
        BodyCase{"SignedSize", kChunked, "+5\r\nhello\r\n0\r\n\r\n", kRefused},
        BodyCase{"HexPrefix", kChunked, "0x5\r\nhello\r\n0\r\n\r\n", kRefused},
        BodyCase{"BareLineFeedAfterSize", kChunked, "5\nhello\r\n0\r\n\r\n", kRefused},
        BodyCase{"DataLongerThanItsSize", kChunked, "3\r\nhello\r\n0\r\n\r\n", kRefused},
        BodyCase{"BareLineFeedInTrailer", kChunked, "0\r\nT: 1\n\r\n", kRefused},
        BodyCase{"EndlessExtension", kChunked, "5;" + std::string(5000, 'x') + "\r\n", kRefused},
        BodyCase{"EndlessTrailer", kChunked, "0\r\nT: " + std::string(70000, 'x') + "\r\n\r\n", kRefused},
        BodyCase{"InvalidFramingTakesNothing", {BodyKind::kInvalid, 0}, "x", kRefused}),
    [](const auto& info) { return info.param.name; });

TEST(BodyReaderTest, UntilCloseEndsWithTheStreamAndAnythingElseFailsThere) {
    BodyReader untilClose({BodyKind::kUntilClose, 0});
    EXPECT_EQ(untilClose.Take("anything"), 8u);
    untilClose.EndOfStream();
    EXPECT_TRUE(untilClose.Done());
    BodyReader cut({BodyKind::kLength, 10});
    EXPECT_EQ(cut.Take("hello"), 5u);
    cut.EndOfStream();
    EXPECT_TRUE(cut.Failed());
}

struct AnswerCase {
    const char* name;
    std::string head;
    bool headRequest;
    bool closeClient;
    bool valid;
    BodyKind kind;
    uint64_t length;
    std::string forClient;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ReadAnswerHeadTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReadAnswerHeadTest, ReadsTheFramingAndRewritesForTheClient) {
    const AnswerCase& c = GetParam();
    const AnswerHead answer = ReadAnswerHead(c.head, c.headRequest, c.closeClient);
    EXPECT_EQ(answer.valid, c.valid);
    if (!c.valid) return;
    EXPECT_EQ(answer.framing.kind, c.kind);
    EXPECT_EQ(answer.framing.length, c.length);
    EXPECT_EQ(answer.forClient, c.forClient);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAnswerHeadTest,
    ::testing::Values(
        AnswerCase{"Length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", false, false, true, BodyKind::kLength,
                   12, "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n"},
        AnswerCase{"SameLengthListed", "HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\n\r\n", false, false, true,
                   BodyKind::kLength, 3, "HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\n\r\n"},
        AnswerCase{"ClosingAddsTheField", "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\n",
                   false, true, true, BodyKind::kLength, 1,
                   "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\n"},
        AnswerCase{"FinalCodingChunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, false,
                   true, BodyKind::kChunked, 0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"},
        AnswerCase{"CodingNotEndingInChunkedRunsToTheClose", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
                   false, false, true, BodyKind::kUntilClose, 0,
                   "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: gzip\r\n\r\n"},
        AnswerCase{"ChunkedTwice", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", false, false,
                   false, BodyKind::kInvalid, 0, ""},
        AnswerCase{"HeadRequestIgnoresTheLength", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", true, false, true,
                   BodyKind::kNone, 0, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n"},
        AnswerCase{"NoReasonPhrase", "HTTP/1.1 204\r\n\r\n", false, false, true, BodyKind::kNone, 0,
                   "HTTP/1.1 204\r\n\r\n"},
        AnswerCase{"StatusOfTwoDigits", "HTTP/1.1 20 OK\r\n\r\n", false, false, false, BodyKind::kNone, 0, ""},
        AnswerCase{"StatusBelow100", "HTTP/1.1 099 X\r\n\r\n", false, false, false, BodyKind::kNone, 0, ""},
        AnswerCase{"OtherVersion", "HTTP/2.0 200 OK\r\n\r\n", false, false, false, BodyKind::kNone, 0, ""},
        AnswerCase{"BareLineFeed", "HTTP/1.1 200 OK\nContent-Length: 1\r\n\r\n", false, false, false,
                   BodyKind::kNone, 0, ""},
        AnswerCase{"NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, false,
                   BodyKind::kNone, 0, ""},
        AnswerCase{"LengthBeyondTheType", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false,
                   false, false, BodyKind::kNone, 0, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace proxy
