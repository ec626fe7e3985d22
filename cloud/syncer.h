#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/state.h"

namespace cloud {

inline constexpr long kPanelTimeoutMs = 8000;

// What a pass reads and where it keeps its cache. The process uses ForThisProcess; tests
// give their own settings, clock, machine protection and length of a second.
struct SyncSources {
    std::function<nlohmann::json()> settings;
    std::function<std::string()> panelUrl;
    std::function<std::string()> machineId;
    std::function<std::string()> cachePath;  // asked when used: it decides the data folder
    std::function<std::int64_t()> now;  // seconds since 1970 UTC
    std::function<std::string(std::string_view)> protect;
    std::function<std::optional<std::string>(std::string_view)> unprotect;
    std::chrono::milliseconds second{1000};

    static SyncSources ForThisProcess();
};

// Seconds between passes: "panel_sync_interval", never below a minute.
[[nodiscard]] int SyncIntervalSeconds(const nlohmann::json& settings);

// The panel URL with the language appended as its "lang" query parameter.
[[nodiscard]] std::string ContentUrl(const std::string& panelUrl, const std::string& language);

// The passes of one sync thread: announces the launch until the panel acknowledges it,
// then fetches the content, keeping the cache for offline starts.
class Syncer {
public:
    explicit Syncer(SyncSources sources);

    // One pass; never throws. `loaded` is left to the caller.
    [[nodiscard]] State PassOrFallback();

    const SyncSources& Sources() const { return sources_; }

private:
    State Pass();
    State OfflineFallback();
    void SendLaunch(const std::string& url);
    void WriteCache(const State& state);
    void ReadCache(const nlohmann::json& settings, State& state);

    SyncSources sources_;
    bool launchAcknowledged_ = false;
};

}  // namespace cloud
