#include "app/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <optional>
#include <system_error>

namespace app {
namespace {

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF;

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point when) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

FolderWatch::FolderWatch(std::string folder, std::function<void()> changed)
    : folder_(std::move(folder)), changed_(std::move(changed)) {}

FolderWatch::~FolderWatch() {
    if (thread_.joinable()) {
        char stop = 1;
        (void)!::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {inotify_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

bool FolderWatch::Start() {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return false;
    // Here rather than on the thread: a change made as soon as Start returns is seen.
    watch_ = ::inotify_add_watch(inotify_, folder_.c_str(), kFolderEvents);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void FolderWatch::Run() {
    int watch = watch_;
    std::optional<Clock::time_point> due;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        int timeout = -1;
        if (due) timeout = MillisecondsUntil(*due);
        else if (watch < 0) timeout = static_cast<int>(kRetry.count());
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            ssize_t got;
            while ((got = ::read(inotify_, buffer, sizeof buffer)) > 0) {
                for (char* at = buffer; at < buffer + got;) {
                    auto* event = reinterpret_cast<struct inotify_event*>(at);
                    // The folder itself went: look for it again until it is back.
                    if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                        if (watch >= 0) (void)::inotify_rm_watch(inotify_, watch);
                        watch = -1;
                    }
                    at += sizeof(struct inotify_event) + event->len;
                }
            }
            due = Clock::now() + kQuiet;
        }
        if (watch < 0) {
            watch = ::inotify_add_watch(inotify_, folder_.c_str(), kFolderEvents);
            if (watch >= 0 && !due) due = Clock::now() + kQuiet;
        }
        if (due && Clock::now() >= *due) {
            due.reset();
            changed_();
        }
    }
}

}  // namespace app
