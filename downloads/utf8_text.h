#pragma once

#include <string>
#include <string_view>

namespace downloads {

// Text from a child process or a file name, made safe to send to a page: ill-formed
// UTF-8 becomes U+FFFD, as serialising it would otherwise fail.
[[nodiscard]] std::string ValidUtf8(std::string_view text);

// At most `limit` bytes, never ending inside a UTF-8 sequence.
[[nodiscard]] std::string CutUtf8(std::string_view text, size_t limit);

}  // namespace downloads
