#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Byte-string tests and changes. ASCII only and bytewise: no locale is ever involved.
namespace app {

// "A".."Z" become "a".."z"; every other byte, non-ASCII included, is kept.
[[nodiscard]] std::string ToLowerAscii(std::string_view text);

// Removes exactly " \t\r\n" from both ends.
[[nodiscard]] std::string Trim(std::string_view text);

[[nodiscard]] bool StartsWith(std::string_view text, std::string_view prefix);
[[nodiscard]] bool EndsWith(std::string_view text, std::string_view suffix);

// Every separator ends a piece and empty pieces are kept, so the result is never empty.
[[nodiscard]] std::vector<std::string> Split(std::string_view text, char separator);

// Non-overlapping, left to right, resuming after each replacement; an empty `from` changes nothing.
[[nodiscard]] std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// JSON placed inside an HTML script element must not be able to close it.
[[nodiscard]] std::string EscapeForScript(std::string_view json);

// The leading decimal number of a quality text ("1080p" gives 1080); 720 when it is not positive.
[[nodiscard]] std::int32_t QualityHeight(std::string_view text);

}  // namespace app
