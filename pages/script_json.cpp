#include "pages/script_json.h"

#include <nlohmann/json.hpp>

#include "app/text.h"

namespace pages {

std::string ScriptJson(const nlohmann::json& value) {
    return app::EscapeForScript(value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

}  // namespace pages
