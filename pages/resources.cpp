#include "pages/resources.h"

#include <map>
#include <mutex>

#include "pages/embedded_blobs.h"
#include "pages/resource_cipher.h"

namespace pages {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kScript = "text/javascript; charset=utf-8";

constexpr InternalPath kTable[] = {
    {"/home.html", "HOME_HTML", kHtml, true, false, false},
    {"/page.html", "PAGE_HTML", kHtml, true, false, false},
    {"/chrome.html", "CHROME_HTML", kHtml, false, true, false},
    {"/admin.html", "ADMIN_HTML", kHtml, false, false, true},
    {"/common.js", "COMMON_JS", kScript, true, true, true},
    {"/logo-mark.png", "LOGO_MARK", "image/png", true, true, true},
    {"/zibo.js", "ZIBO_JS", kScript, true, false, false},
    {"/zibo/idle.webp", "ZIBO_IDLE", "image/webp", true, false, false},
    {"/zibo/blink.webp", "ZIBO_BLINK", "image/webp", true, false, false},
    {"/zibo/wave.webp", "ZIBO_WAVE", "image/webp", true, false, false},
    {"/zibo/listen.webp", "ZIBO_LISTEN", "image/webp", true, false, false},
    {"/zibo/cheer.webp", "ZIBO_CHEER", "image/webp", true, false, false},
    {"/zibo/point.webp", "ZIBO_POINT", "image/webp", true, false, false},
    {"/zibo/sleep.webp", "ZIBO_SLEEP", "image/webp", true, false, false},
    {"/zibo/sit.webp", "ZIBO_SIT", "image/webp", true, false, false},
    {"/zibo/sit_blink.webp", "ZIBO_SIT_BLINK", "image/webp", true, false, false},
    {"/zibo/sit_listen.webp", "ZIBO_SIT_LISTEN", "image/webp", true, false, false},
    {"/zibo/sit_wave.webp", "ZIBO_SIT_WAVE", "image/webp", true, false, false},
};

std::optional<std::string> EmbeddedSource(const std::string& name) {
    for (const EmbeddedBlob& blob : EmbeddedBlobs())
        if (name == blob.name) return std::string(reinterpret_cast<const char*>(blob.data), blob.size);
    return std::nullopt;
}

struct Cache {
    std::mutex mutex;
    std::map<std::string, std::string> entries;
    std::function<std::optional<std::string>(const std::string&)> source = EmbeddedSource;
};

Cache& TheCache() {
    // Never destroyed: the sync thread may still read resources while the process ends.
    static auto* cache = new Cache;
    return *cache;
}

}  // namespace

std::span<const InternalPath> InternalPathTable() { return kTable; }

std::string LoadResource(const std::string& name) {
    Cache& cache = TheCache();
    std::function<std::optional<std::string>(const std::string&)> source;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (auto it = cache.entries.find(name); it != cache.entries.end()) return it->second;
        source = cache.source;
    }
    std::optional<std::string> blob = source(name);
    if (!blob) return {};
    std::string plain = DecryptResource(*blob, name);
    if (plain.size() > 2 && plain.compare(0, 3, "\xEF\xBB\xBF") == 0) plain.erase(0, 3);
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries[name] = plain;
    return plain;
}

nlohmann::json PanelConfig() {
    static const auto* config = new nlohmann::json([] {
        nlohmann::json parsed = nlohmann::json::parse(LoadResource("PANEL_JSON"), nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }());
    return *config;
}

void SetResourceSourceForTesting(std::function<std::optional<std::string>(const std::string&)> source) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.clear();
    cache.source = source ? std::move(source) : EmbeddedSource;
}

}  // namespace pages
