#pragma once

#include <cstdint>
#include <string>

namespace downloads {

// The public host of both tools' release downloads; the paths below are the publishers'.
inline constexpr const char* kToolsReleaseHost = "https://github.com";
inline constexpr const char* kYtDlpDownloadPath = "/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux";
inline constexpr const char* kFfmpegDownloadPath =
    "/yt-dlp/FFmpeg-Builds/releases/download/latest/ffmpeg-master-latest-linux64-gpl.tar.xz";
inline constexpr const char* kFfmpegArchiveName = "ffmpeg.tar.xz";
inline constexpr const char* kUnpackFolderName = "ffmpeg_tmp";

// Lets a progress report through on its first call and then only when more than the
// interval has passed since the last one it let through.
class ProgressGate {
public:
    explicit ProgressGate(uint64_t intervalMs) : intervalMs_(intervalMs) {}
    bool Pass(uint64_t nowMs);

private:
    uint64_t intervalMs_;
    uint64_t last_ = 0;
    bool passed_ = false;
};

// Unpacks the converter's archive with the system's tar into tools/ffmpeg_tmp, moves
// "ffmpeg" and "ffprobe" out of each top folder's "bin" into the tools folder with the run
// bit set, and removes the temporary folder and the archive whatever happened.
void UnpackFfmpeg(const std::string& archive, const std::string& toolsDir);

}  // namespace downloads
