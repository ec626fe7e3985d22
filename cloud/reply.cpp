#include "cloud/reply.h"

#include "net/http_client.h"

namespace cloud {
namespace {

// The member when it exists with the type asked for.
const nlohmann::json* Member(const nlohmann::json& object, const char* key, nlohmann::json::value_t type) {
    auto it = object.find(key);
    return it != object.end() && it->type() == type ? &*it : nullptr;
}

}  // namespace

std::optional<State> ParseContentReply(int status, const std::string& body) {
    using Type = nlohmann::json::value_t;
    if (status != net::kStatusOk) return std::nullopt;
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_object()) return std::nullopt;
    const nlohmann::json* success = Member(reply, "success", Type::boolean);
    if (!success || !success->get<bool>()) return std::nullopt;
    State state;
    if (auto it = reply.find("home_bg_image"); it != reply.end()) {
        if (!it->is_string()) return std::nullopt;
        state.homeBackground = it->get<std::string>();
    }
    if (const auto* ads = Member(reply, "ads", Type::object)) state.ads = *ads;
    if (const auto* messages = Member(reply, "robot_messages", Type::array)) state.robotMessages = *messages;
    if (const auto* strip = Member(reply, "strip", Type::object)) state.strip = *strip;
    if (const auto* update = Member(reply, "update", Type::object)) state.update = *update;
    return state;
}

}  // namespace cloud
