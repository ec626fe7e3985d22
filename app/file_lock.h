#pragma once

#include <sys/types.h>

#include <string>

namespace app {

// An exclusive flock on a lock file, taken when made and let go when destroyed, so that
// processes sharing a file take turns. Child processes do not inherit it.
class FileLock {
public:
    enum class Wait { kUntilFree, kNo };

    // Waits for the lock unless told not to; not Held when the lock file cannot be opened or
    // locked, or when another holds it and there is no waiting. The file is made with the
    // mode (less the umask) and a link at its path is never followed; it is opened for
    // reading only, which is all a lock needs, so whoever may read it may take turns.
    explicit FileLock(const std::string& path, mode_t mode = 0600, Wait wait = Wait::kUntilFree);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Not held because another process holds it, rather than for a failure.
    bool HeldElsewhere() const { return heldElsewhere_; }

private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
};

// True when some process holds an exclusive flock on the file at the path; a missing file,
// or one we cannot open, is free. A link at the path is never followed.
[[nodiscard]] bool IsLockedElsewhere(const std::string& path);

}  // namespace app
