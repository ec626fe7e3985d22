#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace downloads {

// The downloader's arguments, program first. With the converter (its path not empty)
// separate video and audio streams are fetched and merged into MP4; without it only
// streams that carry both are chosen. The target is an absolute output template under
// `folder`; the downloader reads no configuration file and fetches everything through
// the proxy at `proxyUrl`.
[[nodiscard]] std::vector<std::string> VideoArguments(const std::string& ytDlpPath, const std::string& ffmpegPath,
                                                      const std::string& proxyUrl, int32_t quality,
                                                      const std::string& folder, const std::string& pageUrl);

}  // namespace downloads
