#pragma once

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

// True when the new content is in place under the path. The target is always either
// the old or the complete new content: write path + ".tmp", fsync, rename, fsync the folder.
[[nodiscard]] bool WriteFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace app
