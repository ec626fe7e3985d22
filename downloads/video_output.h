#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "downloads/download_item.h"

namespace downloads {

// Cuts a byte stream into lines. A line reaches the caller once, however the reads split
// it; text after the last "\n" waits for more and is never handed out on its own.
class LineSplitter {
public:
    [[nodiscard]] std::vector<std::string> Feed(std::string_view chunk);

private:
    std::string pending_;
};

// Applies one line of the downloader's output to its entry; call under the manager's lock.
// A line mentioning "ERROR" becomes `lastError`, cut to 300 bytes.
void ApplyVideoLine(DownloadItem& item, std::string_view line, std::string& lastError);

}  // namespace downloads
