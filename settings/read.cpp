/*
 * Reads typed values from the settings document leniently. A missing key, a document that is not
 * an object or a value of the wrong type yields the caller's fallback. Numbers are clamped into 32
 * bits rather than rejected. Section returns nested objects so the same readers work inside them.
 */
#include "settings/read.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/encoding.h"

namespace settings {

int32_t ToInt32(const nlohmann::json& value) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Unsigned is tested first because nlohmann also reports unsigned values as integers;
    // 3000000000 becomes 2147483647.
    if (value.is_number_unsigned()) return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), hi));
    if (value.is_number_integer()) return static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), lo, hi));
    if (value.is_number_float()) {
        double v = value.get<double>();
        if (std::isnan(v)) return 0;
        // Out-of-range values, infinities included, are clamped first and then lose their
        // fraction: 2.9 gives 2 and −2.9 gives −2.
        return static_cast<int32_t>(std::trunc(std::clamp(v, double(lo), double(hi))));
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return 0;
}

bool ReadBool(const nlohmann::json& document, const char* key, bool fallback) {
    if (!document.is_object()) return fallback;
    auto it = document.find(key);
    if (it == document.end()) return fallback;
    return it->is_boolean() ? it->get<bool>() : fallback;
}

int32_t ReadInt(const nlohmann::json& document, const char* key, int32_t fallback) {
    if (!document.is_object()) return fallback;
    auto it = document.find(key);
    // A boolean reads here as 1 or 0, unlike ReadBool, which refuses numbers.
    if (it == document.end() || !(it->is_number() || it->is_boolean())) return fallback;
    return ToInt32(*it);
}

std::string ReadString(const nlohmann::json& document, const char* key, const std::string& fallback) {
    if (!document.is_object()) return fallback;
    auto it = document.find(key);
    return it != document.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::vector<std::string_view> ReadStrings(const nlohmann::json& document, ListKey key) {
    std::vector<std::string_view> out;
    if (!document.is_object()) return out;
    auto list = document.find(key.name);
    if (list == document.end() || !list->is_array()) return out;
    out.reserve(list->size());
    for (const nlohmann::json& element : *list)
        if (element.is_string()) out.emplace_back(element.get_ref<const std::string&>());
    return out;
}

ThemeColour ReadThemeColour(const nlohmann::json& document, const char* key, ThemeColour colour) {
    colour.whole = false;
    const std::string text = ReadString(Section(document, kTheme), key, "");
    // The first character is skipped, not checked, so "#1A2B3C" gives 26, 43 and 60. A result with
    // whole false may already hold the channels read before the failure.
    if (text.size() != 7) return colour;
    uint8_t* parts[3] = {&colour.red, &colour.green, &colour.blue};
    size_t at = 1;
    for (uint8_t* part : parts) {
        int value = 0, digits = 0;
        for (; digits < 2 && app::HexDigitValue(text[at]) >= 0; ++digits) value = value * 16 + app::HexDigitValue(text[at++]);
        if (digits == 0) return colour;
        *part = static_cast<uint8_t>(value);
        // A short pair leaves the reader on a character that is not hexadecimal.
        if (digits < 2) return colour;
    }
    colour.whole = true;
    return colour;
}

const nlohmann::json& Section(const nlohmann::json& document, ObjectKey key) {
    // The empty object is allocated once and never destroyed, so the returned reference stays
    // valid for the whole run.
    static const nlohmann::json* const empty = new nlohmann::json(nlohmann::json::object());
    if (!document.is_object()) return *empty;
    auto it = document.find(key.name);
    return it != document.end() && it->is_object() ? *it : *empty;
}

}  // namespace settings
