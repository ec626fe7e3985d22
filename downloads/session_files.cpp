// The customer's downloaded files go with the customer: what the next one must not find
// through a file chooser.
#include <sys/stat.h>
#include <unistd.h>

#include "app/log.h"
#include "downloads/download_manager.h"

namespace downloads {
namespace {

// A regular file at the path, never through a link.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

}  // namespace

void DownloadManager::RememberSessionFile(DownloadItem& item) {
    // The tools' files are the operator's, whatever their entry says.
    if (item.kind == kKindFile && !item.Running()) item.written = IdentityOf(item.path);
}

void DownloadManager::RemoveSessionFiles() {
    onUiThread_("DownloadManager::RemoveSessionFiles");
    std::vector<std::pair<std::string, FileIdentity>> files;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& item : items_)
            if (item->kind == kKindFile && !item->Running() && item->written) files.emplace_back(item->path, *item->written);
    }
    int removed = 0;
    for (const auto& [path, identity] : files) {
        const std::optional<FileIdentity> now = IdentityOf(path);
        // Renamed, replaced or changed since: no longer the file this browser wrote.
        if (!now || !SameFile(*now, identity)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    if (removed > 0) app::Log("Downloaded files removed: " + std::to_string(removed));
}

}  // namespace downloads
