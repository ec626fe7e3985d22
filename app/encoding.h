#pragma once

#include <string>
#include <string_view>

// Text encodings of bytes. Bytes travel in std::string; none of these ever fails loudly.
namespace app {

// application/x-www-form-urlencoded: letters, digits and "-._~" kept, space as "+",
// every other byte as "%" and two upper-case hex digits.
[[nodiscard]] std::string FormEncode(std::string_view text);

// "+" becomes a space and "%" with two hex digits (either case) that byte; any other "%"
// is copied as it is.
[[nodiscard]] std::string FormDecode(std::string_view text);

// "%" with two hex digits (either case) becomes that byte; any other "%" is copied as it is.
[[nodiscard]] std::string PercentDecode(std::string_view text);

// The value of a hex digit of either case; -1 for any other character.
[[nodiscard]] int HexDigitValue(char c);

// Two lower-case hex digits per byte, high nibble first.
[[nodiscard]] std::string HexEncode(std::string_view bytes);

// One byte per pair of characters; a non-hex character counts as 0 and a last unpaired
// character is ignored.
[[nodiscard]] std::string HexDecode(std::string_view text);

// Standard alphabet with "=" padding, no line breaks.
[[nodiscard]] std::string Base64Encode(std::string_view bytes);

// Standard alphabet; white space between characters is skipped and missing padding is
// accepted. Anything else that is not base64 gives an empty result.
[[nodiscard]] std::string Base64Decode(std::string_view text);

}  // namespace app
