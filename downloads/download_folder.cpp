#include "downloads/download_folder.h"

#include <sys/stat.h>

#include "app/files.h"
#include "app/folders.h"
#include "settings/read.h"

namespace downloads {
namespace {

constexpr int kLastCopyNumber = 999;
constexpr const char* kFallbackFileName = "download";

bool Taken(const std::string& path) {
    // Any entry counts, a folder or a dangling link too: the engine could not write there.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string DownloadFolder(const nlohmann::json& settings) {
    std::string folder = settings::Read(settings, settings::kDownloadPath);
    if (folder.empty()) folder = app::DownloadsDir();
    app::CreateDirectories(folder);
    if (!app::IsDirectory(folder)) {
        folder = app::DownloadsDir();
        app::CreateDirectories(folder);
    }
    return folder;
}

std::string UniquePath(const std::string& folder, const std::string& name) {
    std::string stem = name;
    std::string extension;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    std::string candidate = folder + "/" + name;
    for (int n = 1; Taken(candidate) && n <= kLastCopyNumber; ++n)
        candidate = folder + "/" + stem + " (" + std::to_string(n) + ")" + extension;
    return candidate;
}

std::string SuggestedFileName(const std::string& suggestedPath) {
    size_t slash = suggestedPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? suggestedPath : suggestedPath.substr(slash + 1);
    // "." and ".." name folders, never a file to write.
    if (name.empty() || name == "." || name == "..") return kFallbackFileName;
    return name;
}

}  // namespace downloads
