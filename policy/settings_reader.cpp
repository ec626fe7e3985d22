#include "policy/settings_reader.h"

#include <nlohmann/json.hpp>

namespace policy {
namespace {

const nlohmann::json* Member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

bool ReadBool(const nlohmann::json& settings, const char* key, bool missing) {
    const nlohmann::json* value = Member(settings, key);
    return value && value->is_boolean() ? value->get<bool>() : missing;
}

bool ReadReelsSwitch(const nlohmann::json& settings, const char* key) {
    const nlohmann::json* reels = Member(settings, kBlockedReelsKey);
    return reels ? ReadBool(*reels, key, false) : false;
}

std::vector<std::string_view> ReadStrings(const nlohmann::json& settings, const char* key) {
    std::vector<std::string_view> out;
    const nlohmann::json* list = Member(settings, key);
    if (!list || !list->is_array()) return out;
    out.reserve(list->size());
    for (const nlohmann::json& element : *list)
        if (element.is_string()) out.emplace_back(element.get_ref<const std::string&>());
    return out;
}

}  // namespace policy
