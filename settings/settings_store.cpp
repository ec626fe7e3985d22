/*
 * Holds one settings document in memory together with the managed settings laid over it, and saves
 * the document to its file. Load builds the document: from the settings file, else its backup,
 * else the first seed file that can be read. It then fills in defaults, applies one-time upgrades,
 * hashes a plain password and adds identity fields. Snapshot and the readers built on it work on
 * copies with the managed values on top. Update and SetAdminPassword change the document under the
 * mutex and call SaveLocked. SaveLocked merges this store's changes into what is on disk at that
 * moment. The admin panel's input reaches the document through ApplyAdminConfig, which filters it
 * against the admin keys and the defaults' types.
 */
#include "settings/settings_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app/crypto.h"
#include "app/file_lock.h"
#include "app/files.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/text.h"
#include "pages/resources.h"
#include "policy/host_match.h"
#include "settings/defaults.h"
#include "settings/read.h"
#include "settings/settings_file.h"

namespace settings {
namespace {

// A key listed here is only taken from the panel when the defaults also have it, with a value of
// the same kind.
const char* const kAdminKeys[] = {
    "kiosk_mode",          "max_volume",           "video_quality",          "block_popups",
    "safe_search",         "downloads_enabled",    "video_download_enabled", "show_download_button",
    "download_path",       "download_video_quality", "block_video_playback", "blocked_reels",
    "home_bg_image",       "theme",                "quick_sites",            "blocked_sites",
    "allowed_sites",       "blocked_keywords",     "allowed_app_links",      "ui_language",
    "robot_message",       "show_robot",           "support_links",          "speed_limit_enabled",
    "speed_limit_kbps",    "clear_data_on_exit",   "forget_accounts",        "idle_reset_minutes",
    "yt_skip_button",      "allowed_sites_only"};

const std::set<std::string>& AdminKeys() {
    // The set is built on first use; a function-local static is initialised once even when several
    // threads get here together.
    static const std::set<std::string> keys(std::begin(kAdminKeys), std::end(kAdminKeys));
    return keys;
}

// The settings file holds the password hash.
// Private to the account, except in a folder an administrator shares with a group (the
// setgid bit): the group's members are the accounts the browser runs as, and the folder
// already keeps everyone else out.
mode_t SettingsFileMode(const std::string& dataDir) {
    struct stat st {};
    // The group may read only when the data folder is a directory with the setgid bit. A failed
    // stat gives the private mode.
    if (::stat(dataDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID)) return 0640;
    return 0600;
}

// A seed file: absent, unreadable, unparsable or non-object counts as absent.
std::optional<nlohmann::json> ReadDocument(const std::string& path) {
    std::optional<std::string> text = app::ReadWholeFile(path);
    if (!text) return std::nullopt;
    return ParseDocument(*text);
}

std::string FileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Read turns a missing or non-numeric value into the key's fallback, so the key always ends up as
// an integer. With low 0 and high 100, 150 becomes 100 and -5 becomes 0. Both floor choices give
// the same result, because a value equal to low is written as low either way.
void Clamp(nlohmann::json& document, IntKey key, int32_t low, int32_t high, bool lowIsInclusiveFloor) {
    int32_t v = Read(document, key);
    if (v > high) v = high;
    if (lowIsInclusiveFloor ? v < low : v <= low) v = low;
    document[key.name] = v;
}

nlohmann::json RebuildSites(const nlohmann::json& current) {
    nlohmann::json out = nlohmann::json::array();
    // A list that is not an array becomes an empty one; there is no fallback to the defaults.
    if (!current.is_array()) return out;
    std::set<std::string> taken;
    for (const auto& element : current) {
        if (!element.is_string()) continue;
        std::string host = policy::NormaliseSiteEntry(element.get<std::string>());
        // Entries that normalise to nothing are dropped. Later duplicates of a normalised host are
        // dropped too, so the first one keeps its place.
        if (host.empty() || !taken.insert(host).second) continue;
        out.push_back(host);
    }
    return out;
}

nlohmann::json RebuildKeywords(const nlohmann::json& current) {
    nlohmann::json out = nlohmann::json::array();
    if (!current.is_array()) return out;
    for (const auto& element : current) {
        if (!element.is_string()) continue;
        std::string word = app::Trim(element.get<std::string>());
        // Unlike sites, keywords are not deduplicated: each trimmed, lowercased word is kept in
        // order.
        if (!word.empty()) out.push_back(app::ToLowerAscii(word));
    }
    return out;
}

bool SameKind(const nlohmann::json& incoming, const nlohmann::json& reference) {
    // Any kind of number matches a numeric default, so 5.5 passes where the default is an integer.
    if (reference.is_number()) return incoming.is_number();
    return incoming.type() == reference.type();
}

// Given 32 characters, the result is five hyphen-joined groups of 8, 4, 4, 4 and 12 characters.
std::string MachineIdLayout(const std::string& h) {
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20, 12);
}

}  // namespace

StoreSources StoreSources::ForDataDir(const std::string& dataDir) {
    StoreSources s;
    s.dataDir = dataDir;
    s.settingsFile = dataDir + "/settings.json";
    const std::string exe = app::ExeDir();
    s.seedFiles = {exe + "/settings.default.json", exe + "/config/settings.json"};
    // The lambdas put off the lookups until Load needs them. The log appends each line to
    // browser.log in the data folder.
    s.downloadsDir = [] { return app::DownloadsDir(); };
    s.builtInPanelUrl = [] { return ReadString(pages::PanelConfig(), "panel_api_url", ""); };
    s.log = [logFile = dataDir + "/browser.log"](const std::string& line) { app::AppendLogLine(logFile, line); };
    s.managed = ManagedFolder::ForThisMachine();
    return s;
}

StoreSources StoreSources::ForThisMachine() { return ForDataDir(app::DataDir()); }

std::string SerializeDocument(const nlohmann::json& document) {
    // Text that is not valid UTF-8 (a folder name from the system, say) is written with
    // replacement characters rather than failing the whole save.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Keys already in the document win. Only an object on both sides is merged deeper: with a document
// {theme:{id:"x"}} and defaults {theme:{id:"d",accent:...}}, id stays "x" and accent is added.
void MergeDefaults(nlohmann::json& document, const nlohmann::json& defaults) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        auto found = document.find(it.key());
        if (found == document.end())
            document[it.key()] = it.value();
        else if (found->is_object() && it.value().is_object())
            MergeDefaults(*found, it.value());
    }
}

void SetPasswordInto(nlohmann::json& document, const std::string& password) {
    // Each call draws a new salt, so setting the same password twice stores two different hashes.
    const std::string salt = app::RandomHex(16);
    document["admin_password_salt"] = salt;
    document["admin_password_hash"] = app::DeriveKeyHex(password, salt, kPasswordIterations);
    document.erase("admin_password");
}

bool IsAdminKey(const std::string& key) { return AdminKeys().count(key) != 0; }

bool AcceptsAdminValue(const std::string& key, const nlohmann::json& value) {
    if (!IsAdminKey(key)) return false;
    // The defaults are built again on every call.
    const nlohmann::json defaults = Defaults();
    auto reference = defaults.find(key);
    return reference != defaults.end() && SameKind(value, *reference);
}

void ApplyAdminConfig(nlohmann::json& document, const nlohmann::json& config) {
    if (!config.is_object() || !document.is_object()) return;
    const nlohmann::json defaults = Defaults();
    for (auto it = config.begin(); it != config.end(); ++it) {
        if (!IsAdminKey(it.key())) continue;
        auto reference = defaults.find(it.key());
        if (reference == defaults.end() || !SameKind(it.value(), *reference)) continue;
        document[it.key()] = it.value();
    }
    // The clamps and list rebuilds run on every call, even when the config held none of these
    // keys, so the values already in the document are brought into range too.
    Clamp(document, kMaxVolume, 0, 100, true);
    Clamp(document, kSpeedLimitKbps, 32, 0x100000, false);
    Clamp(document, kIdleResetMinutes, 0, 720, true);
    // A missing list is written as an empty array.
    document["blocked_sites"] = RebuildSites(document.value("blocked_sites", nlohmann::json::array()));
    document["allowed_sites"] = RebuildSites(document.value("allowed_sites", nlohmann::json::array()));
    document["blocked_keywords"] = RebuildKeywords(document.value("blocked_keywords", nlohmann::json::array()));
}

SettingsStore::SettingsStore(StoreSources sources) : sources_(std::move(sources)) {}

void SettingsStore::Report(bool loud, const std::string& line) const {
    // Quiet callers (loud false) and sources without a log say nothing.
    if (loud && sources_.log) sources_.log(line);
}

std::optional<nlohmann::json> SettingsStore::ReadBackup(bool loud) const {
    const std::string path = BackupPathOf(sources_.settingsFile);
    app::ReadResult backup = app::ReadOwnFile(path);
    // Only a backup that was actually read is tried. A backup that does not parse comes back
    // absent and is not logged.
    if (backup.status != app::ReadStatus::Read) return std::nullopt;
    std::optional<nlohmann::json> document = ParseDocument(backup.bytes);
    if (document) Report(loud, "Settings loaded from " + FileName(path));
    return document;
}

bool SettingsStore::SetDamagedAside(bool loud) const {
    std::string aside = MoveDamagedAside(sources_.settingsFile);
    if (aside.empty()) {
        Report(loud, "Settings file is damaged and could not be moved aside");
        return false;
    }
    Report(loud, "Settings file is damaged; kept as " + FileName(aside));
    return true;
}

// The whole load runs under the mutex, and when saving also under the file lock taken at its
// start. That lock is handed to SaveLocked at the end, so the read and the write form one turn.
void SettingsStore::Load(bool save) {
    std::lock_guard<std::mutex> lock(mutex_);
    const nlohmann::json defaults = Defaults();
    // Only a loading browser changes files; a tool that only reads leaves them as they are.
    std::optional<app::FileLock> fileLock;
    if (save) {
        app::CreateDirectories(sources_.dataDir);
        fileLock.emplace(LockPathOf(sources_.settingsFile), SettingsFileMode(sources_.dataDir));
    }
    // A damaged file is moved aside only by the process holding the save lock.
    const bool mayMove = fileLock && fileLock->Held();

    // Both fields are reset so that calling Load again starts from nothing.
    readOnly_ = false;
    onDisk_ = nlohmann::json::object();
    std::optional<nlohmann::json> source;
    app::ReadResult main = app::ReadOwnFile(sources_.settingsFile);
    if (main.status == app::ReadStatus::Read) {
        source = ParseDocument(main.bytes);
        if (source) {
            // onDisk_ is set only from a settings file that parsed. After loading from the backup
            // or a seed it stays empty, and the next save treats every key as this store's change.
            onDisk_ = *source;
        } else {
            if (mayMove) (void)SetDamagedAside(save);
            source = ReadBackup(save);
        }
    } else if (main.status == app::ReadStatus::Unreadable) {
        // Whatever is there may be the only copy of the operator's settings.
        readOnly_ = true;
        Report(save, "Settings file cannot be read; changes will not be saved");
        source = ReadBackup(save);
    } else {
        source = ReadBackup(save);
    }
    // Seeds are tried only when neither the file nor its backup gave a document. The first one
    // that reads as an object is used, with a non-empty home_url blanked.
    if (!source) {
        for (const std::string& seed : sources_.seedFiles) {
            source = ReadDocument(seed);
            if (!source) continue;
            auto home = source->find("home_url");
            if (home != source->end() && home->is_string() && !home->get<std::string>().empty()) *home = "";
            break;
        }
    }
    document_ = source ? std::move(*source) : nlohmann::json::object();

    MergeDefaults(document_, defaults);
    // panel_api_key is removed from the document at every load.
    document_.erase("panel_api_key");

    const std::string panelUrl = ReadString(document_, "panel_api_url", "");
    // A stored panel URL that equals the built-in one is cleared, so PanelUrl falls back to
    // whatever the built-in value is when it is read.
    if (!panelUrl.empty() && sources_.builtInPanelUrl && panelUrl == sources_.builtInPanelUrl())
        document_["panel_api_url"] = "";

    auto version = document_.find("design_version");
    int32_t designVersion = version != document_.end() && version->is_number() ? ToInt32(*version) : 0;
    // A missing or non-numeric design_version counts as 0. For example, version 3 with a theme id
    // outside the two listed gets the default theme. Setting version 4 afterwards makes this run
    // once per document.
    if (designVersion < 4) {
        const nlohmann::json& theme = document_["theme"];
        std::string id = theme.is_object() ? ReadString(theme, "id", "") : "";
        if (id != "tessel_red" && id != "tessel_light") document_["theme"] = defaults["theme"];
        document_["design_version"] = 4;
    }

    auto plain = document_.find("admin_password");
    // A plain-text password found in the file is hashed and removed.
    if (plain != document_.end() && plain->is_string()) SetPasswordInto(document_, plain->get<std::string>());
    // With the operator's file unreadable, the well-known default would open the panel to
    // anyone; it stays locked instead until the file is repaired.
    if (!document_.contains("admin_password_hash") && !readOnly_) SetPasswordInto(document_, kDefaultAdminPassword);

    // The id is made only when the sources allow it and none is stored, so a document keeps its id
    // across loads.
    if (sources_.generateMachineId && ReadString(document_, "machine_id", "").empty())
        document_["machine_id"] = MachineIdLayout(app::RandomHex(16));
    if (ReadString(document_, "download_path", "").empty() && sources_.downloadsDir)
        document_["download_path"] = sources_.downloadsDir();

    managed_ = sources_.managed ? LoadManaged(*sources_.managed) : ManagedSettings{};
    // Comparing with an empty set reports every managed problem once at load.
    ReportManaged(save, managed_, {});

    if (save) (void)SaveLocked(&*fileLock);
}

void SettingsStore::ReportManaged(bool loud, const ManagedSettings& now, const ManagedSettings& before) const {
    for (const ManagedProblem& problem : now.problems) {
        // A folder watched for changes would otherwise repeat the same line at every change.
        if (std::find(before.problems.begin(), before.problems.end(), problem) == before.problems.end())
            Report(loud, "Managed settings: " + DescribeProblem(problem));
    }
}

ManagedSettings SettingsStore::Managed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return managed_;
}

bool SettingsStore::ReloadManaged() {
    // Only managed settings that differ from those in force are swapped in and reported, and true
    // is returned only then.
    if (!sources_.managed) return false;
    // Read outside the lock: readers never wait on the disk.
    ManagedSettings fresh = LoadManaged(*sources_.managed);
    std::lock_guard<std::mutex> lock(mutex_);
    if (fresh.SameAs(managed_)) return false;
    ReportManaged(true, fresh, managed_);
    Report(true, "Managed settings changed: " + std::to_string(fresh.values.size()) + " keys from " +
                     std::to_string(fresh.files.size()) + " files");
    managed_ = std::move(fresh);
    return true;
}

bool SettingsStore::SaveLocked(const app::FileLock* held) {
    // A store whose file could not be read at load does not write.
    if (readOnly_) return false;
    app::CreateDirectories(sources_.dataDir);
    std::optional<app::FileLock> own;
    const mode_t mode = SettingsFileMode(sources_.dataDir);
    // Update and SetAdminPassword pass no lock, so the file lock is taken here and released on
    // return.
    if (!held) held = &own.emplace(LockPathOf(sources_.settingsFile), mode);
    if (!held->Held()) return false;

    // Another process (vandrel-ctl) may have changed the file since this store read it:
    // its keys are kept, and only the keys this store changed are laid over them.
    app::ReadResult disk = app::ReadOwnFile(sources_.settingsFile);
    if (disk.status == app::ReadStatus::Unreadable) return false;
    if (disk.status == app::ReadStatus::Read) {
        if (std::optional<nlohmann::json> current = ParseDocument(disk.bytes)) {
            nlohmann::json merged = *current;
            // For example, this store read {a:1,b:1} and set b to 2 while another process wrote
            // a:5. The disk now holds {a:5,b:1}, and the merge gives {a:5,b:2}.
            ApplyChanges(merged, onDisk_, document_);
            document_ = std::move(merged);
            onDisk_ = std::move(*current);
            (void)app::WriteFileAtomic(BackupPathOf(sources_.settingsFile), disk.bytes, mode);
        } else if (!SetDamagedAside(true)) {
            return false;
        }
    }
    if (!app::WriteFileAtomic(sources_.settingsFile, SerializeDocument(document_), mode)) return false;
    // After a write, the document is the new base that later changes are measured against.
    onDisk_ = document_;
    return true;
}

nlohmann::json SettingsStore::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::json copy = document_;
    // The managed values go onto the copy only; document_ keeps this machine's own values, which
    // are what get saved.
    LayManagedOver(copy, managed_);
    return copy;
}

bool SettingsStore::Update(const std::function<void(nlohmann::json&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The mutex is not recursive, so a change that calls back into the store would wait on itself.
    change(document_);
    return SaveLocked();
}

// Read from the snapshot, so through the managed layer.
std::string SettingsStore::MachineId() const { return ReadString(Snapshot(), "machine_id", ""); }

std::string SettingsStore::PanelUrl() const {
    // A blank or whitespace-only stored URL counts as unset and gives the built-in one, or empty
    // without it.
    std::string url = app::Trim(ReadString(Snapshot(), "panel_api_url", ""));
    if (!url.empty()) return url;
    return sources_.builtInPanelUrl ? sources_.builtInPanelUrl() : "";
}

void SettingsStore::SetAdminPassword(const std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetPasswordInto(document_, password);
    (void)SaveLocked();
}

bool SettingsStore::VerifyAdminPassword(const std::string& password) const {
    nlohmann::json copy = Snapshot();
    const std::string salt = ReadString(copy, "admin_password_salt", "");
    const std::string hash = ReadString(copy, "admin_password_hash", "");
    // A document with no salt or no hash, as after a load from an unreadable file, accepts no
    // password.
    if (salt.empty() || hash.empty()) return false;
    // The slow derivation runs on the copy, with the lock already let go.
    return app::ConstantTimeEquals(app::DeriveKeyHex(password, salt, kPasswordIterations), hash);
}

bool SettingsStore::IsDefaultAdminPassword() const { return VerifyAdminPassword(kDefaultAdminPassword); }

nlohmann::json SettingsStore::AdminView() const {
    nlohmann::json view = Snapshot();
    // The hash, the salt and any plain password are removed from the view.
    view.erase("admin_password_hash");
    view.erase("admin_password_salt");
    view.erase("admin_password");
    return view;
}

}  // namespace settings
