#include "app/startup_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "app/clock.h"
#include "app/files.h"

namespace app {

void StartupMark(std::string_view phase) {
    static const char* const path = std::getenv("VANDREL_STARTUP_TRACE");
    if (!path || !*path) return;
    static std::mutex lock;
    static std::set<std::string, std::less<>> seen;
    std::lock_guard<std::mutex> guard(lock);
    if (!seen.emplace(phase).second) return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, " %.1f\n", static_cast<double>(MonotonicNs()) / 1e6);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    (void)WriteAll(fd, std::string(phase) + stamp);
    ::close(fd);
}

}  // namespace app
