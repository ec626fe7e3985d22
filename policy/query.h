#pragma once

#include <string>
#include <string_view>
#include <cstddef>

namespace policy {

// The value of the first "&"-separated piece whose name (before its first "=") equals
// the name exactly, form-decoded; "" when the piece has no "=" or no piece matches.
[[nodiscard]] std::string GetQueryParam(std::string_view query, std::string_view name);

// The occurrences of a parameter that a server could read under the name: pieces whose
// form-decoded name equals it.
struct ParamOccurrences {
    std::size_t count = 0;
    std::size_t equal = 0;     // those whose form-decoded value equals the value asked about
    bool anyNonEmpty = false;  // some occurrence has a non-empty value
};
[[nodiscard]] ParamOccurrences CountQueryParam(std::string_view query, std::string_view name, std::string_view value);

// Drops empty pieces and every piece whose form-decoded name is the name, then appends
// name=value (value as given, not encoded). The parameter ends up once and last, however
// its other occurrences were encoded; the result is never empty.
[[nodiscard]] std::string SetQueryParam(std::string_view query, std::string_view name, std::string_view value);

}  // namespace policy
