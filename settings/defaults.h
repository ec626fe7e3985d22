#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace settings {

// The built-in settings document: every key the program reads, with its default.
extern const char* const kDefaultsJson;

// kDefaultsJson parsed; parsed anew on each call, as loads and admin saves each need a
// fresh copy to merge or compare against.
nlohmann::json Defaults();

// The built-in admin password, in force until the operator chooses another.
inline constexpr const char* kDefaultAdminPassword = "guard7305";
inline constexpr unsigned kPasswordIterations = 120000;

// Whether a new admin password may be set: at least 4 bytes and not the built-in one. The
// panel and vandrel-ctl both ask here.
[[nodiscard]] inline bool IsAcceptableNewAdminPassword(const std::string& password) {
    return password.size() >= 4 && password != kDefaultAdminPassword;
}

}  // namespace settings
