#include "downloads/video_output.h"

#include <charconv>

#include "app/text.h"
#include "downloads/utf8_text.h"

namespace downloads {
namespace {

constexpr std::string_view kProgressPrefix = "SSPROG ";
constexpr std::string_view kTitlePrefix = "SSTITLE ";
constexpr std::string_view kFilePrefix = "SSFILE ";
constexpr std::string_view kErrorMarker = "ERROR";
constexpr size_t kErrorLimit = 300;

void ApplyProgress(DownloadItem& item, std::string_view rest) {
    std::vector<std::string> parts = app::Split(rest, '|');
    std::string number;
    for (char c : parts[0])
        if ((c >= '0' && c <= '9') || c == '.') number += c;
    double percent = 0;
    // from_chars, unlike atof, does not follow the locale's decimal comma.
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), percent);
    if (!number.empty() && error == std::errc() && end != number.data()) item.percent = percent;
    if (parts.size() >= 2) item.speed = ValidUtf8(app::Trim(parts[1]));
    if (parts.size() >= 3) item.eta = ValidUtf8(app::Trim(parts[2]));
}

}  // namespace

std::vector<std::string> LineSplitter::Feed(std::string_view chunk) {
    pending_.append(chunk);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t newline; (newline = pending_.find('\n', start)) != std::string::npos; start = newline + 1)
        lines.push_back(pending_.substr(start, newline - start));
    pending_.erase(0, start);
    return lines;
}

void ApplyVideoLine(DownloadItem& item, std::string_view rawLine, std::string& lastError) {
    const std::string line = app::Trim(rawLine);
    std::string_view text = line;
    if (app::StartsWith(text, kProgressPrefix))
        ApplyProgress(item, text.substr(kProgressPrefix.size()));
    else if (app::StartsWith(text, kTitlePrefix))
        item.name = ValidUtf8(text.substr(kTitlePrefix.size()));
    else if (app::StartsWith(text, kFilePrefix))
        item.path = std::string(text.substr(kFilePrefix.size()));  // a path: its bytes as they are
    else if (text.find(kErrorMarker) != std::string_view::npos)
        lastError = CutUtf8(ValidUtf8(text), kErrorLimit);
}

}  // namespace downloads
