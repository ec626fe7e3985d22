#pragma once

// The external video tools, as far as the pages need to know about them.
namespace pages {

inline constexpr const char* kYtDlpTool = "yt-dlp";
inline constexpr const char* kFfmpegTool = "ffmpeg";

// Whether the tool is present as a file where the browser looks for it: next to the
// executable, in its "tools" folder, then in the tools folder of the data folder.
[[nodiscard]] bool ToolPresent(const char* tool);

}  // namespace pages
