#include "proxy/relay.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "proxy/sockets.h"
#include "proxy/token_bucket.h"

namespace proxy {

long PacedRecv(int socket, Direction direction, const std::atomic<int32_t>& rateKbps, char* buffer, size_t size) {
    const int32_t rate = rateKbps.load();
    size_t want = std::min(ReadSizeFor(rate), size);
    size_t booked = 0;
    if (rate > 0) {
        // Booked before reading, for what is there to read: readers then take their turns in
        // order and the shared total holds however many there are.
        ssize_t waitingBytes = ::recv(socket, buffer, want, MSG_PEEK | MSG_DONTWAIT);
        if (waitingBytes < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return kNothingYet;
        if (waitingBytes > 0) {
            booked = static_cast<size_t>(waitingBytes);
            want = booked;
            Pacer::Shared().Await(direction, rateKbps, booked);
        }
    }
    ssize_t got;
    do got = ::recv(socket, buffer, want, 0);
    while (got < 0 && errno == EINTR);
    const size_t taken = static_cast<size_t>(std::max<ssize_t>(got, 0));
    if (booked > taken) Pacer::Shared().Refund(direction, rateKbps.load(), booked - taken);
    return got;
}

void Relay(int client, int server, const std::atomic<int32_t>& rateKbps, std::chrono::milliseconds idleLimit) {
    std::vector<char> buffer(kRelayBufferSize);
    // The server is looked at first: index 0 is the download direction.
    struct Side {
        int from;
        int to;
        Direction direction;
        bool open;
    } sides[2] = {{server, client, Direction::kDownload, true}, {client, server, Direction::kUpload, true}};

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
            const long got = PacedRecv(side.from, side.direction, rateKbps, buffer.data(), buffer.size());
            if (got == kNothingYet) continue;
            if (got < 0) return;
            if (got == 0) {
                // A half-close is passed on, and the other direction keeps flowing: a client
                // that has finished sending still wants its answer.
                side.open = false;
                ::shutdown(side.to, SHUT_WR);
                continue;
            }
            if (!SendAll(side.to, std::string_view(buffer.data(), static_cast<size_t>(got)))) return;
        }
    }
}

}  // namespace proxy
