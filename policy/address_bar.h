#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace policy {

// What to open for text typed into the address field: the text itself when it starts
// with http:// or https://, "https://" and the text when it looks like a host, else a
// Google search (SearchUrl). "" for empty text. hl is the interface language code and
// gl the lower-case country code.
[[nodiscard]] std::string AddressBarUrl(std::string_view text, const nlohmann::json& settings, std::string_view hl,
                                        std::string_view gl);

}  // namespace policy
