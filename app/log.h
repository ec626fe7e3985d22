#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace app {

// The file starts over when it is larger than this before a write.
inline constexpr long long kLogSizeLimit = 2097152;

// Appends one time-stamped line to DataDir()/browser.log. Any thread, any time; never fails
// to its caller (a line that cannot be written is lost).
void Log(std::string_view message);

// One line as it is written: "YYYY-MM-DD HH:MM:SS", two spaces, the message up to its
// first NUL, CR LF.
std::string FormatLogLine(const std::tm& localTime, std::string_view message);

// The body of Log against a given file, under the log lock.
void AppendLogLine(const std::string& path, std::string_view message);

}  // namespace app
