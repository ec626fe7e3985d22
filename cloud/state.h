#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace cloud {

// The cloud panel's last content. Each pass replaces it whole.
struct State {
    bool loaded = false;   // the first pass has finished, whatever its outcome
    bool offline = false;  // a panel is configured but the latest pass got no valid reply
    std::string homeBackground;
    nlohmann::json ads = nlohmann::json::object();
    nlohmann::json robotMessages = nlohmann::json::array();
    nlohmann::json strip = nlohmann::json::object();
    nlohmann::json update = nlohmann::json::object();
};

// Everything a window shows from the state, `loaded` aside.
[[nodiscard]] bool SameContent(const State& a, const State& b);

}  // namespace cloud
