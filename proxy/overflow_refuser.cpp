#include "proxy/overflow_refuser.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "proxy/request_head.h"
#include "proxy/sockets.h"

namespace proxy {
namespace {

enum class Progress { kWaiting, kDone };

// Reads what has arrived without waiting. A complete head is answered and the client
// closed; an end, an error or an oversized head close it unanswered.
Progress Advance(int fd, std::string& head) {
    char piece[kHeadReadSize];
    for (;;) {
        switch (CheckHead(head)) {
            case HeadState::kComplete:
                (void)::send(fd, kBusy.data(), kBusy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                // Unread bytes would turn the close into a reset that can destroy the answer.
                ::shutdown(fd, SHUT_WR);
                while (::recv(fd, piece, sizeof piece, MSG_DONTWAIT) > 0) {
                }
                CloseSocket(fd);
                return Progress::kDone;
            case HeadState::kTooLarge:
                CloseSocket(fd);
                return Progress::kDone;
            case HeadState::kNeedMore:
                break;
        }
        ssize_t got = ::recv(fd, piece, sizeof piece, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::kWaiting;
        if (got <= 0) {
            CloseSocket(fd);
            return Progress::kDone;
        }
        head.append(piece, static_cast<size_t>(got));
    }
}

}  // namespace

OverflowRefuser::~OverflowRefuser() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        char wake = 0;
        (void)!::write(wake_[1], &wake, 1);
        thread_.join();
    }
    for (Waiting& w : incoming_) CloseSocket(w.fd);
    CloseSocket(wake_[0]);
    CloseSocket(wake_[1]);
}

void OverflowRefuser::Refuse(int client) {
    std::string head;
    if (Advance(client, head) == Progress::kDone) return;
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_ || waiting_ >= kMaxWaiting) return CloseSocket(client);
    if (!thread_.joinable()) {
        if (wake_[0] < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return CloseSocket(client);
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return CloseSocket(client);
        }
    }
    incoming_.push_back({client, std::move(head), std::chrono::steady_clock::now() + kHeadWait});
    ++waiting_;
    char wake = 0;
    (void)!::write(wake_[1], &wake, 1);
}

void OverflowRefuser::Run() {
    std::vector<Waiting> held;
    std::vector<pollfd> polled;
    for (;;) {
        size_t finished = 0;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (stopping_) break;
            for (Waiting& w : incoming_) held.push_back(std::move(w));
            incoming_.clear();
        }
        polled.assign(1, {wake_[0], POLLIN, 0});
        auto nearest = std::chrono::steady_clock::time_point::max();
        for (const Waiting& w : held) {
            polled.push_back({w.fd, POLLIN, 0});
            nearest = std::min(nearest, w.deadline);
        }
        int timeout = -1;
        if (!held.empty()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<int64_t>(left.count(), 0));
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
        if (polled[0].revents) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < held.size();) {
            Waiting& w = held[i];
            bool done = false;
            if (polled[i + 1].revents)
                done = Advance(w.fd, w.head) == Progress::kDone;
            else if (now >= w.deadline) {
                CloseSocket(w.fd);
                done = true;
            }
            if (done) {
                // Keeps `polled` aligned with `held` for the rest of this pass.
                held[i] = std::move(held.back());
                held.pop_back();
                polled[i + 1] = polled.back();
                polled.pop_back();
                ++finished;
            } else {
                ++i;
            }
        }
        if (finished) {
            std::lock_guard<std::mutex> hold(mutex_);
            waiting_ -= finished;
        }
    }
    for (Waiting& w : held) CloseSocket(w.fd);
}

}  // namespace proxy
