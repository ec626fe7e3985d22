#include "settings/settings_store.h"

#include <cmath>
#include <limits>
#include <set>

#include "app/crypto.h"
#include "app/files.h"
#include "app/folders.h"
#include "app/text.h"
#include "pages/resources.h"
#include "policy/host_match.h"
#include "settings/defaults.h"
#include "settings/read.h"

namespace settings {
namespace {

const char* const kAdminKeys[] = {
    "kiosk_mode",          "max_volume",           "video_quality",          "block_popups",
    "safe_search",         "downloads_enabled",    "video_download_enabled", "show_download_button",
    "download_path",       "download_video_quality", "block_video_playback", "blocked_reels",
    "home_bg_image",       "theme",                "quick_sites",            "blocked_sites",
    "allowed_sites",       "blocked_keywords",     "allowed_app_links",      "ui_language",
    "robot_message",       "show_robot",           "support_links",          "speed_limit_enabled",
    "speed_limit_kbps",    "clear_data_on_exit",   "forget_accounts",        "idle_reset_minutes",
    "yt_skip_button"};

const std::set<std::string>& AdminKeys() {
    static const std::set<std::string> keys(std::begin(kAdminKeys), std::end(kAdminKeys));
    return keys;
}

// An absent, unreadable, unparsable or non-object file counts as absent.
std::optional<nlohmann::json> ReadDocument(const std::string& path) {
    std::optional<std::string> text = app::ReadWholeFile(path);
    if (!text) return std::nullopt;
    nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

void Clamp(nlohmann::json& document, IntKey key, int32_t low, int32_t high, bool lowIsInclusiveFloor) {
    int32_t v = Read(document, key);
    if (v > high) v = high;
    if (lowIsInclusiveFloor ? v < low : v <= low) v = low;
    document[key.name] = v;
}

nlohmann::json RebuildSites(const nlohmann::json& current) {
    nlohmann::json out = nlohmann::json::array();
    if (!current.is_array()) return out;
    std::set<std::string> taken;
    for (const auto& element : current) {
        if (!element.is_string()) continue;
        std::string host = policy::NormaliseSiteEntry(element.get<std::string>());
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
        if (!word.empty()) out.push_back(app::ToLowerAscii(word));
    }
    return out;
}

bool SameKind(const nlohmann::json& incoming, const nlohmann::json& reference) {
    if (reference.is_number()) return incoming.is_number();
    return incoming.type() == reference.type();
}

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
    s.downloadsDir = [] { return app::DownloadsDir(); };
    s.builtInPanelUrl = [] { return ReadString(pages::PanelConfig(), "panel_api_url", ""); };
    return s;
}

StoreSources StoreSources::ForThisMachine() { return ForDataDir(app::DataDir()); }

std::string SerializeDocument(const nlohmann::json& document) {
    // Text that is not valid UTF-8 (a folder name from the system, say) is written with
    // replacement characters rather than failing the whole save.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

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
    const std::string salt = app::RandomHex(16);
    document["admin_password_salt"] = salt;
    document["admin_password_hash"] = app::DeriveKeyHex(password, salt, kPasswordIterations);
    document.erase("admin_password");
}

bool IsAdminKey(const std::string& key) { return AdminKeys().count(key) != 0; }

bool AcceptsAdminValue(const std::string& key, const nlohmann::json& value) {
    if (!IsAdminKey(key)) return false;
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
    Clamp(document, kMaxVolume, 0, 100, true);
    Clamp(document, kSpeedLimitKbps, 32, 0x100000, false);
    Clamp(document, kIdleResetMinutes, 0, 720, true);
    document["blocked_sites"] = RebuildSites(document.value("blocked_sites", nlohmann::json::array()));
    document["allowed_sites"] = RebuildSites(document.value("allowed_sites", nlohmann::json::array()));
    document["blocked_keywords"] = RebuildKeywords(document.value("blocked_keywords", nlohmann::json::array()));
}

SettingsStore::SettingsStore(StoreSources sources) : sources_(std::move(sources)) {}

void SettingsStore::Load(bool save) {
    std::lock_guard<std::mutex> lock(mutex_);
    const nlohmann::json defaults = Defaults();

    std::optional<nlohmann::json> source = ReadDocument(sources_.settingsFile);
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
    document_.erase("panel_api_key");

    const std::string panelUrl = ReadString(document_, "panel_api_url", "");
    if (!panelUrl.empty() && sources_.builtInPanelUrl && panelUrl == sources_.builtInPanelUrl())
        document_["panel_api_url"] = "";

    auto version = document_.find("design_version");
    int32_t designVersion = version != document_.end() && version->is_number() ? ToInt32(*version) : 0;
    if (designVersion < 4) {
        const nlohmann::json& theme = document_["theme"];
        std::string id = theme.is_object() ? ReadString(theme, "id", "") : "";
        if (id != "tessel_red" && id != "tessel_light") document_["theme"] = defaults["theme"];
        document_["design_version"] = 4;
    }

    auto plain = document_.find("admin_password");
    if (plain != document_.end() && plain->is_string()) SetPasswordInto(document_, plain->get<std::string>());
    if (!document_.contains("admin_password_hash")) SetPasswordInto(document_, kDefaultAdminPassword);

    if (sources_.generateMachineId && ReadString(document_, "machine_id", "").empty())
        document_["machine_id"] = MachineIdLayout(app::RandomHex(16));
    if (ReadString(document_, "download_path", "").empty() && sources_.downloadsDir)
        document_["download_path"] = sources_.downloadsDir();

    if (save) (void)SaveLocked();
}

bool SettingsStore::SaveLocked() {
    app::CreateDirectories(sources_.dataDir);
    return app::WriteFileAtomic(sources_.settingsFile, SerializeDocument(document_));
}

nlohmann::json SettingsStore::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return document_;
}

bool SettingsStore::Update(const std::function<void(nlohmann::json&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(document_);
    return SaveLocked();
}

std::string SettingsStore::MachineId() const { return ReadString(Snapshot(), "machine_id", ""); }

std::string SettingsStore::PanelUrl() const {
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
    if (salt.empty() || hash.empty()) return false;
    // The slow derivation runs on the copy, with the lock already let go.
    return app::ConstantTimeEquals(app::DeriveKeyHex(password, salt, kPasswordIterations), hash);
}

bool SettingsStore::IsDefaultAdminPassword() const { return VerifyAdminPassword(kDefaultAdminPassword); }

nlohmann::json SettingsStore::AdminView() const {
    nlohmann::json view = Snapshot();
    view.erase("admin_password_hash");
    view.erase("admin_password_salt");
    view.erase("admin_password");
    return view;
}

}  // namespace settings
