#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace policy {

// The value of the first "&"-separated piece whose name (before its first "=") equals
// the name exactly, form-decoded; "" when the piece has no "=" or no piece matches.
[[nodiscard]] std::string GetQueryParam(std::string_view query, std::string_view name);

// The form-decoded values of every piece whose form-decoded name equals the name, in
// order ("" for a piece without "="): every occurrence a server could read as the name.
[[nodiscard]] std::vector<std::string> QueryParamValues(std::string_view query, std::string_view name);

// Drops empty pieces and every piece whose form-decoded name is the name, then appends
// name=value (value as given, not encoded). The parameter ends up once and last, however
// its other occurrences were encoded; the result is never empty.
[[nodiscard]] std::string SetQueryParam(std::string_view query, std::string_view name, std::string_view value);

}  // namespace policy
