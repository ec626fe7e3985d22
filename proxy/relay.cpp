#include "proxy/relay.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "proxy/pacing.h"
#include "proxy/sockets.h"
#include "proxy/token_bucket.h"

namespace proxy {

namespace {

// Longer than any status line a server sends.
constexpr size_t kStatusLineLimit = 1024;

// The start of the server's answer, held until its status line is whole.
class AnswerStart {
public:
    explicit AnswerStart(const OneExchange& exchange) : pending_(exchange.answerCloses || exchange.switchOn101) {}
    bool Pending() const { return pending_; }

    // Takes bytes from the server; returns what may go to the client now.
    std::string Take(std::string_view bytes, const OneExchange& exchange, size_t& clientLeft) {
        held_.append(bytes);
        const size_t end = held_.find("\r\n");
        if (end == std::string::npos && held_.size() < kStatusLineLimit) return {};
        pending_ = false;
        std::string out = std::move(held_);
        if (end == std::string::npos) return out;
        // "HTTP/1.1 101 ..."
        const bool switched = out.size() > 12 && out.compare(8, 5, " 101 ") == 0;
        if (switched && exchange.switchOn101) {
            clientLeft = SIZE_MAX;
            return out;
        }
        if (exchange.answerCloses) out.insert(end + 2, "Connection: close\r\n");
        return out;
    }

private:
    bool pending_;
    std::string held_;
};

}  // namespace

void Relay(int client, int server, const std::atomic<int32_t>& rateKbps, std::chrono::milliseconds idleLimit,
           OneExchange exchange) {
    std::vector<char> buffer(kRelayBufferSize);
    AnswerStart answer(exchange);
    // The server is looked at first: index 0 is the download direction.
    struct Side {
        int from;
        int to;
        Direction direction;
        bool open;
        size_t left;
    } sides[2] = {{server, client, Direction::kDownload, true, SIZE_MAX},
                  {client, server, Direction::kUpload, true, exchange.clientLimit}};

    while (sides[0].open || sides[1].open) {
        pollfd waiting[2];
        Side* polled[2];
        nfds_t count = 0;
        for (Side& side : sides) {
            if (!side.open) continue;
            waiting[count] = {side.from, POLLIN, 0};
            polled[count++] = &side;
        }
        int ready = ::poll(waiting, count, static_cast<int>(idleLimit.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;

        for (nfds_t i = 0; i < count; ++i) {
            if (waiting[i].revents == 0) continue;
            if (waiting[i].revents & POLLNVAL) return;
            Side& side = *polled[i];
            const int32_t rate = rateKbps.load();
            size_t want = ReadSizeFor(rate);
            size_t booked = 0;
            if (rate > 0) {
                // Booked before reading, for what is there to read: readers then take their
                // turns in order and the shared total holds however many there are.
                ssize_t waitingBytes = ::recv(side.from, buffer.data(), want, MSG_PEEK | MSG_DONTWAIT);
                if (waitingBytes < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (waitingBytes > 0) {
                    booked = static_cast<size_t>(waitingBytes);
                    want = booked;
                    Pacer::Shared().Await(side.direction, rateKbps, booked);
                }
            }
            ssize_t got;
            do got = ::recv(side.from, buffer.data(), want, 0);
            while (got < 0 && errno == EINTR);
            const size_t taken = static_cast<size_t>(std::max<ssize_t>(got, 0));
            if (booked > taken) Pacer::Shared().Refund(side.direction, rateKbps.load(), booked - taken);
            if (got < 0) return;
            if (got == 0) {
                // A half-close is passed on, and the other direction keeps flowing: a client
                // that has finished sending still wants its answer.
                if (side.direction == Direction::kDownload && answer.Pending() &&
                    !SendAll(side.to, answer.Take({}, exchange, sides[1].left)))
                    return;
                side.open = false;
                ::shutdown(side.to, SHUT_WR);
                continue;
            }
            if (side.direction == Direction::kDownload && answer.Pending()) {
                const std::string out =
                    answer.Take(std::string_view(buffer.data(), static_cast<size_t>(got)), exchange, sides[1].left);
                if (!out.empty() && !SendAll(side.to, out)) return;
                continue;
            }
            const size_t passed = std::min(static_cast<size_t>(got), side.left);
            if (side.left != SIZE_MAX) side.left -= passed;
            if (passed != 0 && !SendAll(side.to, std::string_view(buffer.data(), passed))) return;
        }
    }
}

}  // namespace proxy
