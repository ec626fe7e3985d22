#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace settings {

// Where one settings document lives and what its load fills in.
struct StoreSources {
    std::string dataDir;                       // created when saving
    std::string settingsFile;                  // dataDir + "/settings.json"
    std::vector<std::string> seedFiles;        // tried in order when there is no settings file
    std::function<std::string()> downloadsDir; // for an empty download_path
    std::function<std::string()> builtInPanelUrl;
    // A browser gives its installation an identity at its first load; a tool preparing an
    // image for many machines must not, or every copy would share one.
    bool generateMachineId = true;

    // This machine's: the data folder, the seeds next to the executable.
    static StoreSources ForThisMachine();
    // Another data folder (an image being prepared), with this machine's seeds.
    static StoreSources ForDataDir(const std::string& dataDir);
};

// The document on disk: two-space indent, sorted keys, raw UTF-8, no trailing newline.
std::string SerializeDocument(const nlohmann::json& document);

// Completes the document from the defaults, objects key by key; arrays and values of
// other types are kept as they are.
void MergeDefaults(nlohmann::json& document, const nlohmann::json& defaults);

// A new salt and hash for the password; any plain-text password is dropped.
void SetPasswordInto(nlohmann::json& document, const std::string& password);

// Keys the admin panel may change, and whether a value has the type their default has.
bool IsAdminKey(const std::string& key);
bool AcceptsAdminValue(const std::string& key, const nlohmann::json& value);

// The admin panel's save: known keys of the right type only, three numbers clamped,
// site and keyword lists rebuilt.
void ApplyAdminConfig(nlohmann::json& document, const nlohmann::json& config);

// One settings document with its lock. Readers take copies; writers change it under the
// lock and save before the lock is let go.
class SettingsStore {
public:
    explicit SettingsStore(StoreSources sources);

    // Reads, upgrades and completes the document; saves it unless told not to.
    void Load(bool save = true);
    nlohmann::json Snapshot() const;
    // Runs the change under the lock and saves; false when the save failed (the change
    // stays in force in memory). The change must not call back into the store.
    bool Update(const std::function<void(nlohmann::json&)>& change);
    std::string MachineId() const;
    std::string PanelUrl() const;

    void SetAdminPassword(const std::string& password);
    bool VerifyAdminPassword(const std::string& password) const;
    bool IsDefaultAdminPassword() const;
    nlohmann::json AdminView() const;

    const StoreSources& Sources() const { return sources_; }

private:
    bool SaveLocked();

    StoreSources sources_;
    mutable std::mutex mutex_;
    nlohmann::json document_ = nlohmann::json::object();
};

}  // namespace settings
