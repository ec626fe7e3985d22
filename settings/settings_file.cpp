/*
 * Helpers for the settings file on disk: the names of its backup and lock files, parsing its text
 * into an object, moving a damaged copy aside under a time-stamped name, and laying one writer's
 * top-level changes over a document another writer saved.
 */
#include "settings/settings_file.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <ctime>

namespace settings {
namespace {

// A limit on the numbered names tried within one second's stamp. Once it is used up, the file is
// left where it is and the result is empty.
constexpr int kMaxDamagedCopiesPerSecond = 100;

std::string DamagedStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // The stamp is 15 characters plus the terminator, well inside the buffer.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

}  // namespace

std::string BackupPathOf(const std::string& settingsFile) { return settingsFile + ".bak"; }

std::string LockPathOf(const std::string& settingsFile) { return settingsFile + ".lock"; }

std::optional<nlohmann::json> ParseDocument(std::string_view text) {
    // Parsing without exceptions yields a discarded value on bad text. That value is not an
    // object, so it comes back absent like valid JSON that is an array or a number.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

std::string MoveDamagedAside(const std::string& settingsFile) {
    const std::string base = settingsFile + ".damaged-" + DamagedStamp();
    for (int n = 1; n <= kMaxDamagedCopiesPerSecond; ++n) {
        std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        // Never over an earlier damaged copy: each may be the only trace of a setting.
        if (::renameat2(AT_FDCWD, settingsFile.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        // Only a taken name moves on to the next number. Any other failure, such as a missing
        // file, gives up at once.
        if (errno != EEXIST) return {};
    }
    return {};
}

void ApplyChanges(nlohmann::json& target, const nlohmann::json& before, const nlohmann::json& after) {
    for (auto it = after.begin(); it != after.end(); ++it) {
        auto old = before.find(it.key());
        // Whole top-level values are compared, so a nested object that changed replaces the
        // target's object entirely. With before {a:1,b:2}, after {a:1,b:3,c:4} and target
        // {a:9,b:2,d:5}, the result is {a:9,b:3,c:4,d:5}.
        if (old == before.end() || *old != it.value()) target[it.key()] = it.value();
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        // A key that was in before and is gone from after is taken out of the target, even if the
        // target's value differs.
        if (!after.contains(it.key())) target.erase(it.key());
    }
}

}  // namespace settings
