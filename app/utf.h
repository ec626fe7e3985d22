#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 inside the program, UTF-16 only where a platform interface wants it.
namespace app {

// Each maximal ill-formed subsequence becomes one U+FFFD, as the platform converters do.
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);

// An unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

void AppendUtf8(std::string& out, char32_t codePoint);

// What a byte starts in UTF-8: the length of its sequence (0 when it starts none), the
// code point bits it carries, and the range its first continuation byte must lie in,
// which rules out overlong forms, surrogates and code points above U+10FFFF.
struct Utf8Lead {
    std::size_t length = 0;
    char32_t bits = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};
[[nodiscard]] Utf8Lead ReadUtf8Lead(unsigned char byte);

}  // namespace app
