#include "downloads/transfer_text.h"

#include <cstdio>

namespace downloads {
namespace {

constexpr double kMebibyte = 1048576.0;
constexpr double kKibibyte = 1024.0;

}  // namespace

std::string SpeedText(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= kMebibyte)
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / kMebibyte);
    else
        std::snprintf(text, sizeof text, "%.0f KB/s", bytesPerSecond / kKibibyte);
    return text;
}

std::string EtaText(int64_t seconds) {
    if (seconds < 60) return std::to_string(seconds) + "s";
    return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
}

}  // namespace downloads
