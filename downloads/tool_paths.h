#pragma once

#include <string>

namespace downloads {

inline constexpr const char* kYtDlpName = "yt-dlp";
inline constexpr const char* kFfmpegName = "ffmpeg";
inline constexpr const char* kFfprobeName = "ffprobe";

// Where the tools are looked for: next to the executable, its "tools" folder, then the
// data folder's tools folder, which is where the installer puts them.
struct ToolFolders {
    std::string exeDir;
    std::string toolsDir;

    static ToolFolders ForProcess();
};

// The first candidate that exists as a file; the tools folder's when none does.
[[nodiscard]] std::string ToolPath(const ToolFolders& folders, const std::string& fileName);
[[nodiscard]] bool HasTool(const ToolFolders& folders, const std::string& fileName);

// The same for this process's folders.
[[nodiscard]] std::string ToolPath(const std::string& fileName);
[[nodiscard]] bool HasYtDlp();
[[nodiscard]] bool HasFfmpeg();

}  // namespace downloads
