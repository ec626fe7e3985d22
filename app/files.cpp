#include "app/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/unique_fd.h"

namespace app {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

namespace {

std::optional<std::string> ReadAll(int fd, off_t sizeHint) {
    std::string bytes;
    if (sizeHint > 0) bytes.reserve(static_cast<size_t>(sizeHint));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int CreateDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) return ENOENT;
    if (IsDirectory(path)) return 0;
    std::string parent = ParentOf(path);
    if (parent != path && !IsDirectory(parent)) {
        int rc = CreateDirectories(parent, mode);
        if (rc != 0) return rc;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return errno;
    return IsDirectory(path) ? 0 : ENOTDIR;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return ReadAll(fd.get(), st.st_size);
}

ReadResult ReadOwnFile(const std::string& path, std::uint64_t maxBytes) {
    // Non-blocking, so that a fifo planted at the path cannot stall the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return {errno == ENOENT ? ReadStatus::Absent : ReadStatus::Unreadable, {}};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return {ReadStatus::Unreadable, {}};
    std::optional<std::string> bytes = ReadAll(fd.get(), st.st_size);
    // The file may have grown since it was measured.
    if (!bytes || bytes->size() > maxBytes) return {ReadStatus::Unreadable, {}};
    return {ReadStatus::Read, std::move(*bytes)};
}

int CreateFreshFile(const std::string& path, mode_t mode) {
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
    const std::string temporary = path + ".tmp";
    UniqueFd fd(CreateFreshFile(temporary, mode));
    if (fd.get() < 0) return false;
    bool written = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    written = fd.Close() && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must reach the disk, or a power cut can bring back the old name.
    UniqueFd folder(::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return true;
}

}  // namespace app
