#include "cloud/syncer.h"

#include <chrono>

#include "app/files.h"
#include "app/folders.h"
#include "app/machine_protect.h"
#include "app/version.h"
#include "cloud/cache.h"
#include "cloud/reply.h"
#include "net/http_client.h"
#include "pages/language.h"
#include "settings/read.h"
#include "settings/settings.h"

namespace cloud {
namespace {

constexpr int kShortestAllowedInterval = 61;
constexpr int kShortInterval = 60;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr const char* kJson = "application/json";

bool IsSuccess(std::int32_t status) { return status >= 200 && status <= 299; }

}  // namespace

SyncSources SyncSources::ForThisProcess() {
    SyncSources s;
    s.settings = [] { return Settings::Snapshot(); };
    s.panelUrl = [] { return Settings::PanelUrl(); };
    s.machineId = [] { return Settings::MachineId(); };
    s.cachePath = [] { return app::CloudCachePath(); };
    s.now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    s.protect = [](std::string_view bytes) { return app::ProtectForMachine(bytes); };
    s.unprotect = [](std::string_view blob) { return app::UnprotectForMachine(blob); };
    return s;
}

int SyncIntervalSeconds(const nlohmann::json& settings) {
    int interval = settings::Read(settings, settings::kPanelSyncInterval);
    return interval < kShortestAllowedInterval ? kShortInterval : interval;
}

std::string ContentUrl(const std::string& panelUrl, const std::string& language) {
    return panelUrl + (panelUrl.find('?') != std::string::npos ? "&" : "?") + "lang=" + language;
}

Syncer::Syncer(SyncSources sources) : sources_(std::move(sources)) {}

State Syncer::PassOrFallback() {
    try {
        return Pass();
    } catch (...) {
    }
    try {
        return OfflineFallback();
    } catch (...) {
    }
    // Not even the fallback could run (memory exhausted): report offline with nothing.
    State state;
    state.offline = true;
    return state;
}

State Syncer::Pass() {
    const nlohmann::json settings = sources_.settings();
    State state;
    const std::string url = sources_.panelUrl();
    if (url.empty()) return state;
    if (!launchAcknowledged_) SendLaunch(url);
    net::Response reply = net::Request("GET", ContentUrl(url, pages::UiLanguage(settings)),
                                       {{"Content-Type", kJson},
                                        {"X-Machine-Id", sources_.machineId()},
                                        {"X-Browser-Version", app::kVersion}},
                                       "", kPanelTimeoutMs);
    if (std::optional<State> content = ParseContentReply(reply.status, reply.body)) {
        WriteCache(*content);
        return std::move(*content);
    }
    state.offline = true;
    ReadCache(settings, state);
    return state;
}

State Syncer::OfflineFallback() {
    State state;
    if (sources_.panelUrl().empty()) return state;
    state.offline = true;
    ReadCache(sources_.settings(), state);
    return state;
}

void Syncer::SendLaunch(const std::string& url) {
    const nlohmann::json event = {{"event", "launch"}, {"machine_id", sources_.machineId()}, {"version", app::kVersion}};
    net::Response reply = net::Request("POST", url, {{"Content-Type", kJson}}, event.dump(), kPanelTimeoutMs);
    if (IsSuccess(reply.status)) launchAcknowledged_ = true;
}

void Syncer::WriteCache(const State& state) {
    std::string blob = sources_.protect(CacheText(state, sources_.now()));
    if (!blob.empty()) (void)app::WriteFileAtomic(sources_.cachePath(), blob);
}

void Syncer::ReadCache(const nlohmann::json& settings, State& state) {
    std::optional<std::string> blob = app::ReadWholeFile(sources_.cachePath());
    if (!blob) return;
    std::optional<std::string> text = sources_.unprotect(*blob);
    if (!text) return;
    const std::int64_t maxAge =
        std::int64_t(settings::Read(settings, settings::kOfflineGraceHours)) * kSecondsPerHour;
    std::optional<State> cached = ParseCache(*text, sources_.now(), maxAge);
    if (!cached) return;
    cached->offline = state.offline;
    state = std::move(*cached);
}

}  // namespace cloud
