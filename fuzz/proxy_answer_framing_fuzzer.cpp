// A server's answer as a hostile server may send it: the first byte picks whether it answers
// HEAD and whether the client's connection is to end. Checks that the head the client gets
// reads back to the same framing, says "Connection: close" exactly when the connection ends,
// keeps no hop-by-hop field, and that a body's end is found the same in one piece or byte by
// byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/text.h"
#include "proxy/framing.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool headRequest = data[0] & 1;
    const bool closeClient = data[0] & 2;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t end = input.find("\r\n\r\n");
    if (end == std::string_view::npos) return 0;
    const std::string_view head = input.substr(0, end + 4);
    const std::string_view rest = input.substr(end + 4);

    const proxy::AnswerHead answer = proxy::ReadAnswerHead(head, headRequest, closeClient);
    if (!answer.valid) {
        Require(answer.forClient.empty());
        return 0;
    }
    Require(answer.framing.kind != proxy::BodyKind::kInvalid);
    if (answer.status != 101) {
        const proxy::AnswerHead again = proxy::ReadAnswerHead(answer.forClient, headRequest, closeClient);
        Require(again.valid && again.status == answer.status);
        Require(again.framing.kind == answer.framing.kind && again.framing.length == answer.framing.length);
        const std::string lower = app::ToLowerAscii(answer.forClient);
        const bool saysClose = lower.find("\r\nconnection: close\r\n") != std::string::npos;
        Require(saysClose == answer.clientCloses);
        Require(lower.find("\r\nkeep-alive:") == std::string::npos);
        Require(lower.find("\r\nproxy-connection:") == std::string::npos);
        Require(!answer.interim || !answer.clientCloses);
    }

    proxy::BodyReader whole(answer.framing);
    const size_t taken = whole.Take(rest);
    Require(taken <= rest.size());
    Require(taken == rest.size() || whole.Done() || whole.Failed());
    proxy::BodyReader single(answer.framing);
    size_t one = 0;
    while (one < rest.size() && !single.Done() && !single.Failed()) {
        const size_t got = single.Take(rest.substr(one, 1));
        Require(got <= 1);
        one += got;
    }
    Require(whole.Done() == single.Done() && whole.Failed() == single.Failed());
    if (whole.Done()) Require(taken == one);
    return 0;
}
