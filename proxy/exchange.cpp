#include "proxy/exchange.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "proxy/framing.h"
#include "proxy/relay.h"
#include "proxy/sockets.h"
#include "proxy/token_bucket.h"

namespace proxy {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

ExchangeEnd CarryExchange(int client, int server, const RequestPlan& plan, std::string& pending, bool reusedServer,
                          const std::atomic<int32_t>& rateKbps, std::chrono::milliseconds idleLimit) {
    BodyReader requestBody(plan.body);
    const size_t early = requestBody.Take(pending);
    if (requestBody.Failed()) {
        (void)SendAll(client, kBadRequest);
        return ExchangeEnd::kClose;
    }
    if (!SendAll(server, plan.toServer + pending.substr(0, early))) return ExchangeEnd::kClose;
    pending.erase(0, early);

    std::vector<char> buffer(kRelayBufferSize);
    std::string answerHead;  // held until whole
    AnswerHead answer;
    std::optional<BodyReader> answerBody;
    bool answered = false;  // the client has had bytes of an answer
    bool serverSentMore = false;
    bool clientEnded = false;
    // An answer the client never saw the start of can still be a clean refusal.
    auto fail = [&] {
        if (!answered) (void)SendAll(client, kRequestRefused);
        return ExchangeEnd::kClose;
    };

    while (!(answerBody && answerBody->Done())) {
        const bool readClient = !requestBody.Done() && !clientEnded;
        pollfd waiting[2] = {{server, POLLIN, 0}, {client, POLLIN, 0}};
        const int ready = ::poll(waiting, readClient ? 2 : 1, static_cast<int>(idleLimit.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ExchangeEnd::kClose;
        if ((waiting[0].revents | (readClient ? waiting[1].revents : 0)) & POLLNVAL) return ExchangeEnd::kClose;

        if (readClient && waiting[1].revents != 0) {
            const long got = PacedRecv(client, Direction::kUpload, rateKbps, buffer.data(), buffer.size());
            if (got == 0) {
                // A client that stops sending mid-body still wants its answer; the connection
                // ends with it.
                clientEnded = true;
                ::shutdown(server, SHUT_WR);
            } else if (got > 0) {
                const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
                const size_t body = requestBody.Take(bytes);
                if (requestBody.Failed()) {
                    if (!answered) (void)SendAll(client, kBadRequest);
                    return ExchangeEnd::kClose;
                }
                if (body != 0 && !SendAll(server, bytes.substr(0, body))) return ExchangeEnd::kClose;
                pending.append(bytes.substr(body));
            } else if (got != kNothingYet) {
                return ExchangeEnd::kClose;
            }
        }
        if (waiting[0].revents == 0) continue;

        const long got = PacedRecv(server, Direction::kDownload, rateKbps, buffer.data(), buffer.size());
        if (got == kNothingYet) continue;
        // A kept server connection may have been let go by the server just as the request
        // went out: a request without a body is then asked again on a new one.
        if (got <= 0 && !answered && answerHead.empty() && reusedServer && plan.body.kind == BodyKind::kNone)
            return ExchangeEnd::kRetry;
        if (got < 0) return fail();
        if (got == 0) {
            if (!answerBody) return fail();
            answerBody->EndOfStream();
            return ExchangeEnd::kClose;
        }
        std::string carry(buffer.data(), static_cast<size_t>(got));
        std::string toClient;
        while (!carry.empty() && !(answerBody && answerBody->Done())) {
            if (!answerBody) {
                answerHead.append(carry);
                carry.clear();
                const size_t end = answerHead.find(kHeadEnd);
                if (end == std::string::npos) {
                    if (answerHead.size() > kMessageHeadLimit) return fail();
                    break;
                }
                carry = answerHead.substr(end + kHeadEnd.size());
                answerHead.resize(end + kHeadEnd.size());
                if (answerHead.size() > kMessageHeadLimit) return fail();
                answer = ReadAnswerHead(answerHead, plan.headRequest,
                                        plan.closeAfter || clientEnded || !requestBody.Done());
                answerHead.clear();
                if (!answer.valid || (answer.status == 101 && !plan.upgrade)) return fail();
                answered = true;
                if (answer.status == 101) {
                    // The protocol switched: both ways carry anything from now on.
                    if (SendAll(client, answer.forClient + carry) && (pending.empty() || SendAll(server, pending)))
                        Relay(client, server, rateKbps, idleLimit);
                    return ExchangeEnd::kClose;
                }
                // The head waits to go with the body's first bytes, in one piece.
                toClient.append(answer.forClient);
                if (!answer.interim) answerBody.emplace(answer.framing);
                continue;
            }
            const size_t body = answerBody->Take(carry);
            toClient.append(carry, 0, body);
            if (answerBody->Failed()) {
                (void)SendAll(client, toClient);
                return ExchangeEnd::kClose;
            }
            carry.erase(0, body);
        }
        if (!toClient.empty() && !SendAll(client, toClient)) return ExchangeEnd::kClose;
        toClient.clear();
        // Bytes past the answer's end are nobody's answer: dropped with the connection.
        if (!carry.empty()) serverSentMore = true;
    }
    if (answer.clientCloses || !requestBody.Done()) return ExchangeEnd::kClose;
    return answer.serverCloses || serverSentMore ? ExchangeEnd::kKeepClient : ExchangeEnd::kKeepBoth;
}

}  // namespace proxy
