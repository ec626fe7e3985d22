#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What the benchmarks that run the real browser share: its private environment under a
// private X server, and the median of their runs.
namespace bench {

inline std::map<std::string, std::string> BaseEnvironment(const std::string& display,
                                                          const std::filesystem::path& dir) {
    for (const char* sub : {"home", "run", "data", "config", "cache"}) std::filesystem::create_directories(dir / sub);
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    return {{"DISPLAY", display},
            {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
            {"HOME", dir / "home"},
            {"XDG_RUNTIME_DIR", dir / "run"},
            {"XDG_DATA_HOME", dir / "data"},
            {"XDG_CONFIG_HOME", dir / "config"},
            {"XDG_CACHE_HOME", dir / "cache"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"GSK_RENDERER", "cairo"},
            {"GTK_A11Y", "none"},
            {"NO_AT_BRIDGE", "1"}};
}

// Negative values stand for failed runs and are left out; -1 when none succeeded.
inline double Median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
