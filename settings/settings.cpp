/*
 * Keeps one settings store for the whole process and hands each static call on to it. The first
 * call to Store() builds the store from this machine's sources under a mutex; the store and that
 * mutex are put on the heap and never freed, so a reference handed out stays usable until the
 * process ends. WatchManaged starts at most one running folder watch. When the managed folder
 * changes, the watch reloads the managed settings and calls the most recently registered callback.
 * ResetForTesting puts a new store in the slot and keeps the old one alive.
 */
#include "settings/settings.h"

#include <memory>
#include <vector>

#include "app/folder_watch.h"

namespace {

std::mutex& StoreMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Never destroyed: detached workers (the cloud sync, downloads) may still read the
// settings while the process is ending.
std::unique_ptr<settings::SettingsStore>& StoreSlot() {
    static auto* store = new std::unique_ptr<settings::SettingsStore>();
    return *store;
}

}  // namespace

settings::SettingsStore& Settings::Store() {
    std::lock_guard<std::mutex> lock(StoreMutex());
    auto& store = StoreSlot();
    // The lock only covers creation; the returned reference is used after it is released, which is
    // why a store, once made, is never freed.
    if (!store) store = std::make_unique<settings::SettingsStore>(settings::StoreSources::ForThisMachine());
    return *store;
}

void Settings::Load() { Store().Load(); }
nlohmann::json Settings::Snapshot() { return Store().Snapshot(); }
bool Settings::Update(const std::function<void(nlohmann::json&)>& change) { return Store().Update(change); }
std::string Settings::MachineId() { return Store().MachineId(); }
std::string Settings::PanelUrl() { return Store().PanelUrl(); }
void Settings::ApplyAdminConfig(nlohmann::json& document, const nlohmann::json& config) {
    settings::ApplyAdminConfig(document, config);
}
void Settings::SetAdminPassword(const std::string& password) { Store().SetAdminPassword(password); }
bool Settings::VerifyAdminPassword(const std::string& password) { return Store().VerifyAdminPassword(password); }
bool Settings::IsDefaultAdminPassword() { return Store().IsDefaultAdminPassword(); }
nlohmann::json Settings::AdminView() { return Store().AdminView(); }
settings::ManagedSettings Settings::Managed() { return Store().Managed(); }

void Settings::WatchManaged(std::function<void()> changed) {
    struct Watch {
        std::mutex mutex;
        std::function<void()> tell;
        std::unique_ptr<app::FolderWatch> folder;
    };
    // Never destroyed, like the sync thread: the watch's thread may be reporting while
    // the process ends.
    static auto* watch = new Watch;
    std::lock_guard<std::mutex> lock(watch->mutex);
    watch->tell = std::move(changed);
    // A running watch only gets its callback replaced. An empty callback starts nothing.
    if (watch->folder || !watch->tell) return;
    // Without a managed folder in the sources there is nothing to watch, and the callback is kept
    // but never called.
    std::optional<settings::ManagedFolder> folder = Store().Sources().managed;
    if (!folder) return;
    watch->folder = std::make_unique<app::FolderWatch>(folder->dir, [] {
        // Reports only when what is in force changed, so a change to the folder that alters
        // nothing stays silent.
        if (!Store().ReloadManaged()) return;
        std::function<void()> tell;
        {
            std::lock_guard<std::mutex> lock(watch->mutex);
            // The callback is copied under the lock and called outside it, so a callback that
            // calls WatchManaged again does not wait on this same mutex.
            tell = watch->tell;
        }
        if (tell) tell();
    });
    // A watch that fails to start is dropped, so a later call with a callback tries again.
    if (!watch->folder->Start()) watch->folder.reset();
}

void Settings::ResetForTesting(settings::StoreSources sources) {
    std::lock_guard<std::mutex> lock(StoreMutex());
    // The old store is kept alive: a worker thread may still be reading it.
    static auto* retired = new std::vector<std::unique_ptr<settings::SettingsStore>>;
    // The old store goes into the retired list rather than being destroyed, so references from
    // earlier Store() calls still point at a live object.
    if (StoreSlot()) retired->push_back(std::move(StoreSlot()));
    StoreSlot() = std::make_unique<settings::SettingsStore>(std::move(sources));
}
