#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "settings/managed.h"

namespace app {
class FileLock;
}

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
    // Where the store reports a damaged or unreadable settings file; may be empty.
    std::function<void(const std::string&)> log;
    // The café's managed settings, laid over the document; none when absent.
    std::optional<ManagedFolder> managed;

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

// One settings document with its lock, and the managed settings that hold over it: readers
// see the managed values, while the file keeps the machine's own, which are in force again
// once a key is no longer managed. Readers take copies; writers change it under the
// lock and save before the lock is let go. Every save keeps the previous good file as
// settings.json.bak and is made under an exclusive flock on settings.json.lock, taking
// other processes' changes into account. A damaged file is moved aside and the backup
// loaded; a file that is there but cannot be read is never saved over.
class SettingsStore {
public:
    explicit SettingsStore(StoreSources sources);

    // Reads, upgrades and completes the document; saves it unless told not to.
    void Load(bool save = true);
    nlohmann::json Snapshot() const;
    // Runs the change under the lock and saves; false when the save failed (the change
    // stays in force in memory), always while the settings file cannot be read. The
    // change must not call back into the store.
    bool Update(const std::function<void(nlohmann::json&)>& change);
    std::string MachineId() const;
    std::string PanelUrl() const;

    void SetAdminPassword(const std::string& password);
    bool VerifyAdminPassword(const std::string& password) const;
    bool IsDefaultAdminPassword() const;
    nlohmann::json AdminView() const;

    const StoreSources& Sources() const { return sources_; }

    // The managed settings in force, read at load and again by ReloadManaged.
    ManagedSettings Managed() const;
    // Reads the managed folder again; true when what is in force changed.
    bool ReloadManaged();

private:
    // The settings lock is held; the file lock too when given, else it is taken here.
    bool SaveLocked(const app::FileLock* held = nullptr);
    std::optional<nlohmann::json> ReadBackup(bool loud) const;
    bool SetDamagedAside(bool loud) const;
    void Report(bool loud, const std::string& line) const;
    // Logs the problems of `now` that `before` did not have.
    void ReportManaged(bool loud, const ManagedSettings& now, const ManagedSettings& before) const;

    StoreSources sources_;
    mutable std::mutex mutex_;
    nlohmann::json document_ = nlohmann::json::object();
    // The file as this store last read or wrote it: what document_ differs from it by
    // is this store's own change.
    nlohmann::json onDisk_ = nlohmann::json::object();
    bool readOnly_ = false;
    // Never saved: the document above is this machine's own, and Snapshot lays these over it.
    ManagedSettings managed_;
};

}  // namespace settings
