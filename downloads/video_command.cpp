#include "downloads/video_command.h"

namespace downloads {
namespace {

// The downloader prints these markers; the output reader knows them by the same names.
constexpr const char* kProgressTemplate =
    "download:SSPROG %(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s";
constexpr const char* kTitleTemplate = "before_dl:SSTITLE %(title)s";
constexpr const char* kFileTemplate = "after_move:SSFILE %(filepath)s";
// The title cut to 120 bytes, so that long titles still make valid file names.
constexpr const char* kOutputTemplate = "/%(title).120B [%(id)s].%(ext)s";

}  // namespace

std::vector<std::string> VideoArguments(const std::string& ytDlpPath, const std::string& ffmpegPath,
                                        const std::string& proxyUrl, int32_t quality, const std::string& folder,
                                        const std::string& pageUrl) {
    const std::string n = std::to_string(quality);
    // No configuration file is read: a site can plant one ("yt-dlp.conf" as a download)
    // in any folder the downloader would look in, and such a file may hold "--exec".
    // The proxy is where the content policy and the speed limit apply to the downloader.
    std::vector<std::string> args = {ytDlpPath,
                                     "--ignore-config",
                                     "--proxy",
                                     proxyUrl,
                                     "--newline",
                                     "--no-playlist",
                                     "--no-mtime",
                                     "--windows-filenames",
                                     "--progress-template",
                                     kProgressTemplate,
                                     "--print",
                                     kTitleTemplate,
                                     "--print",
                                     kFileTemplate,
                                     "-f"};
    if (!ffmpegPath.empty()) {
        args.push_back("bv*[height<=" + n + "]+ba/b[height<=" + n + "]/bv*+ba/b");
        args.insert(args.end(), {"--merge-output-format", "mp4", "--ffmpeg-location", ffmpegPath});
    } else {
        args.push_back("b[height<=" + n + "][ext=mp4]/b[height<=" + n + "]/b");
    }
    // "--" ends the options: a page URL can never be read as one.
    args.insert(args.end(), {"-o", folder + kOutputTemplate, "--", pageUrl});
    return args;
}

}  // namespace downloads
