#pragma once

#include <cstdint>
#include <string>

namespace downloads {

// "1.5 MB/s" from a mebibyte per second up, else whole kibibytes: "20 KB/s".
[[nodiscard]] std::string SpeedText(double bytesPerSecond);

// "42s" under a minute, else minutes and seconds: "3m 5s".
[[nodiscard]] std::string EtaText(int64_t seconds);

}  // namespace downloads
