#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace settings {

// How every reader takes a key from a settings copy: the default when the key is absent
// or, in a hand-edited file, of a type that cannot stand for the default's; numbers of
// any kind become 32-bit integers (held at the range's ends), booleans count as 0 or 1.
bool ReadBool(const nlohmann::json& document, const char* key, bool fallback);
int32_t ReadInt(const nlohmann::json& document, const char* key, int32_t fallback);
std::string ReadString(const nlohmann::json& document, const char* key, const std::string& fallback);

// A number as a 32-bit integer: floats truncated toward zero, out-of-range values held at
// the nearest end rather than wrapped around.
int32_t ToInt32(const nlohmann::json& number);

}  // namespace settings
