#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

[[nodiscard]] bool IsDirectory(const std::string& path);
[[nodiscard]] bool IsFile(const std::string& path);

// Creates the folder and every missing parent with the mode (0755 unless given; 0700 for
// private data). Returns 0 on success (an existing folder included), else the errno of
// the step that failed. Existing folders keep their mode.
int CreateDirectories(const std::string& path, unsigned mode = 0755);

// Absent when the file cannot be opened or read; present and possibly empty otherwise.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::string& path);

enum class ReadStatus { Read, Absent, Unreadable };

struct ReadResult {
    ReadStatus status = ReadStatus::Absent;
    std::string bytes;  // empty unless Read
};

// A file of ours that we also replace: Absent only when nothing is at the path; a link, a
// folder, any other kind of file, a file longer than maxBytes or a failed read is
// Unreadable, and a link is never followed.
[[nodiscard]] ReadResult ReadOwnFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

// Writes every byte, retrying short writes and interruptions.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);

// Opens a new, empty file for writing under the path with the mode (before the umask).
// Whatever was at the path (a stale temporary, a planted link) is unlinked first, and the
// file is made with O_EXCL | O_NOFOLLOW, so no link is ever followed. -1 on failure.
[[nodiscard]] int CreateFreshFile(const std::string& path, mode_t mode);

// True when the new content is in place under the path. The target is always either
// the old or the complete new content: write path + ".tmp" (made with CreateFreshFile),
// fsync, rename, fsync the folder.
[[nodiscard]] bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace app
