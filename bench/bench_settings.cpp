// The admin password check (120 000 rounds of PBKDF2-HMAC-SHA-256, on the UI thread) and
// the bytes the enciphered interface adds to the program. Last line: one JSON object.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "pages/embedded_blobs.h"
#include "settings/settings_store.h"

int main() {
    const std::string dir = (std::filesystem::temp_directory_path() / "vandrel-bench-settings").string();
    std::filesystem::remove_all(dir);
    settings::StoreSources sources;
    sources.dataDir = dir;
    sources.settingsFile = dir + "/settings.json";
    settings::SettingsStore store(sources);
    store.Load();

    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        auto start = std::chrono::steady_clock::now();
        bool ok = store.VerifyAdminPassword("guard7305");
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            std::fprintf(stderr, "the default password did not verify\n");
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::filesystem::remove_all(dir);

    size_t blobBytes = 0;
    for (const pages::EmbeddedBlob& blob : pages::EmbeddedBlobs()) blobBytes += blob.size;
    const nlohmann::json figures = {{"password_check_median_ms", ms[ms.size() / 2]},
                                    {"password_check_min_ms", ms.front()},
                                    {"embedded_resources", pages::EmbeddedBlobs().size()},
                                    {"embedded_resource_bytes", blobBytes}};
    std::printf("%s\n", figures.dump().c_str());
    return 0;
}
