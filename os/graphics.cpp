#include "os/graphics.h"

#include <string_view>
#include <system_error>

namespace os {
namespace {

bool ListHas(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        const size_t end = list.find_first_of(",: ");
        if (list.substr(0, end) == item) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

bool HasGraphicsDevice(const std::filesystem::path& devices) {
    std::error_code error;
    if (std::filesystem::exists(devices / "nvidia0", error)) return true;
    for (std::filesystem::directory_iterator it(devices / "dri", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    return false;
}

std::optional<EnvironmentSetting> GtkGlOff(bool hasDevice, bool newGtk, const char* renderer, const char* current) {
    if (hasDevice) return std::nullopt;
    // Whoever names a renderer wants exactly that one, GL or not.
    if (renderer && *renderer && std::string_view(renderer) != "cairo") return std::nullopt;
    EnvironmentSetting setting{newGtk ? "GDK_DISABLE" : "GDK_DEBUG", current ? current : ""};
    const char* flag = newGtk ? "gl" : "gl-disable";
    if (ListHas(setting.value, flag)) return std::nullopt;
    setting.value += setting.value.empty() ? flag : std::string(",") + flag;
    return setting;
}

}  // namespace os
