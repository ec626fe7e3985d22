#pragma once

#include <string>
#include <string_view>

// UTF-8 inside the program, UTF-16 only where a platform interface wants it.
namespace app {

// Each maximal ill-formed subsequence becomes one U+FFFD, as the platform converters do.
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);

// An unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace app
