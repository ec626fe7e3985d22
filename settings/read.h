#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/keys.h"

namespace settings {

// How every reader takes a value from a settings copy (or any JSON object): the fallback
// when the key is absent or, in a hand-edited file, of a type that cannot stand for it.
// A switch must be a boolean: 0 or "yes" count as absent, so a damaged switch reads the
// same, and as its default, in the policy, the pages and the downloads. Numbers of any
// kind become 32-bit integers (held at the range's ends) and a boolean counts as 0 or 1.
bool ReadBool(const nlohmann::json& document, const char* key, bool fallback);
int32_t ReadInt(const nlohmann::json& document, const char* key, int32_t fallback);
std::string ReadString(const nlohmann::json& document, const char* key, const std::string& fallback);

inline bool Read(const nlohmann::json& document, BoolKey key) { return ReadBool(document, key.name, key.fallback); }
inline int32_t Read(const nlohmann::json& document, IntKey key) { return ReadInt(document, key.name, key.fallback); }
inline std::string Read(const nlohmann::json& document, StringKey key) {
    return ReadString(document, key.name, key.fallback);
}
// The string elements of a list, in order; other elements are skipped. The views point
// into the document.
std::vector<std::string_view> ReadStrings(const nlohmann::json& document, ListKey key);
// The object under the key, or an empty object.
const nlohmann::json& Section(const nlohmann::json& document, ObjectKey key);

// A colour of the theme section, "#" and six hex digits, read as sscanf's "%02x%02x%02x"
// reads the text after its first character: each pair read replaces the fallback's byte,
// and reading stops at the first pair that is not hexadecimal. A value that is not a
// string of seven characters leaves the fallback whole.
struct ThemeColour {
    uint8_t red = 0, green = 0, blue = 0;
    // All three pairs were read.
    bool whole = false;
};
ThemeColour ReadThemeColour(const nlohmann::json& document, const char* key, ThemeColour fallback);

// A number as a 32-bit integer: floats truncated toward zero, out-of-range values held at
// the nearest end rather than wrapped around.
int32_t ToInt32(const nlohmann::json& number);

}  // namespace settings
