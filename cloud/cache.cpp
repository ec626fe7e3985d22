#include "cloud/cache.h"

namespace cloud {
namespace {

nlohmann::json MemberOr(const nlohmann::json& object, const char* key, nlohmann::json fallback) {
    auto it = object.find(key);
    return it != object.end() && it->type() == fallback.type() ? *it : fallback;
}

}  // namespace

std::string CacheText(const State& state, std::int64_t now) {
    nlohmann::json cache = {{"ts", now},           {"bg", state.homeBackground}, {"ads", state.ads},
                            {"robot", state.robotMessages}, {"strip", state.strip}, {"update", state.update}};
    return cache.dump();
}

std::optional<State> ParseCache(const std::string& text, std::int64_t now, std::int64_t maxAgeSeconds) {
    const nlohmann::json cache = nlohmann::json::parse(text, nullptr, false);
    if (!cache.is_object()) return std::nullopt;
    // A time stamp that is not an integer makes the cache as old as the epoch.
    std::int64_t written = 0;
    if (auto it = cache.find("ts"); it != cache.end() && it->is_number_integer()) {
        written = it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                      ? INT64_MAX
                      : it->get<std::int64_t>();
    }
    // Wide enough that no stored time stamp can overflow the age.
    const __int128 age = static_cast<__int128>(now) - written;
    if (age < -kCacheFutureSlackSeconds || age > maxAgeSeconds) return std::nullopt;
    State state;
    state.homeBackground = MemberOr(cache, "bg", "").get<std::string>();
    state.ads = MemberOr(cache, "ads", nlohmann::json::object());
    state.robotMessages = MemberOr(cache, "robot", nlohmann::json::array());
    state.strip = MemberOr(cache, "strip", nlohmann::json::object());
    state.update = MemberOr(cache, "update", nlohmann::json::object());
    return state;
}

}  // namespace cloud
