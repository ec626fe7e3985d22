#pragma once

#include <sys/types.h>

#include <string>

namespace app {

// An exclusive flock on a lock file, taken when made and let go when destroyed, so that
// processes sharing a file take turns. Child processes do not inherit it.
class FileLock {
public:
    // Waits for the lock; not Held when the lock file cannot be opened or locked. The
    // file is made with the mode (less the umask) and a link at its path is never followed;
    // it is opened for reading only, which is all a lock needs, so whoever may read it may
    // take turns.
    explicit FileLock(const std::string& path, mode_t mode = 0600);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// True when some process holds an exclusive flock on the file at the path; a missing file,
// or one we cannot open, is free. A link at the path is never followed.
[[nodiscard]] bool IsLockedElsewhere(const std::string& path);

}  // namespace app
