#include "app/folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/files.h"

namespace app {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// XDG_DOWNLOAD_DIR from user-dirs.dirs: a quoted value, "$HOME" expanded, as the
// desktop's own tools write it.
std::string DownloadDirFromUserDirs(const FolderBases& bases) {
    if (bases.userConfig.empty()) return {};
    std::ifstream in(bases.userConfig + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOWNLOAD_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = bases.home + value.substr(5);
        if (value.empty() || value.front() != '/') return {};
        // A value that names the home folder itself means "no download folder".
        if (value == bases.home || value == bases.home + "/") return {};
        return value;
    }
    return {};
}

}  // namespace

FolderBases FolderBases::FromEnvironment() {
    FolderBases bases;
    bases.machineData = "/var/lib";
    bases.home = Env("HOME");
    std::string dataHome = Env("XDG_DATA_HOME");
    bases.userData = !dataHome.empty() && dataHome.front() == '/'
                         ? dataHome
                         : (bases.home.empty() ? "" : bases.home + "/.local/share");
    std::string configHome = Env("XDG_CONFIG_HOME");
    bases.userConfig = !configHome.empty() && configHome.front() == '/'
                           ? configHome
                           : (bases.home.empty() ? "" : bases.home + "/.config");
    return bases;
}

Folders::Folders(FolderBases bases) : bases_(std::move(bases)) {}

const std::string& Folders::LocalDir() {
    if (!localChosen_) {
        localDir_ = bases_.userData + "/" + kProductFolder;
        CreateDirectories(localDir_);
        localChosen_ = true;
    }
    return localDir_;
}

std::string Folders::ChooseDataDir() {
    std::string folder = bases_.machineData + "/" + kProductFolder;
    CreateDirectories(folder);
    // Creating a file is the only honest test: the folder may exist, made by another
    // account, with permissions that let us list it but not write it.
    const std::string probe = folder + "/.write_test";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return folder;
    }
    return LocalDir();
}

const std::string& Folders::DataDir() {
    if (!dataChosen_) {
        dataDir_ = ChooseDataDir();
        dataChosen_ = true;
    }
    return dataDir_;
}

std::string Folders::ToolsDir() {
    std::string tools = DataDir() + "/tools";
    CreateDirectories(tools);
    return tools;
}

std::string Folders::DownloadsDir() const {
    std::string known = DownloadDirFromUserDirs(bases_);
    if (!known.empty()) {
        CreateDirectories(known);
        return known;
    }
    return bases_.home + "/Downloads";
}

namespace {

struct ProcessFolders {
    std::mutex mutex;
    std::unique_ptr<Folders> folders;
};

ProcessFolders& Process() {
    // Never destroyed: detached workers may still ask for folders while the process ends.
    static auto* instance = new ProcessFolders;
    return *instance;
}

Folders& Current() {
    ProcessFolders& p = Process();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.folders) p.folders = std::make_unique<Folders>(FolderBases::FromEnvironment());
    return *p.folders;
}

}  // namespace

const std::string& DataDir() {
    Folders& folders = Current();
    std::lock_guard<std::mutex> lock(Process().mutex);
    return folders.DataDir();
}

const std::string& LocalDir() {
    Folders& folders = Current();
    std::lock_guard<std::mutex> lock(Process().mutex);
    return folders.LocalDir();
}

std::string ToolsDir() {
    Folders& folders = Current();
    std::lock_guard<std::mutex> lock(Process().mutex);
    return folders.ToolsDir();
}

std::string DownloadsDir() {
    Folders& folders = Current();
    std::lock_guard<std::mutex> lock(Process().mutex);
    return folders.DownloadsDir();
}

std::string ExePath() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ExeDir() {
    std::string path = ExePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return path.substr(0, slash);
}

std::string SettingsPath() { return DataDir() + "/settings.json"; }
std::string CloudCachePath() { return DataDir() + "/cloud.dat"; }
std::string EngineDataDir() { return LocalDir() + "/" + kEngineFolder; }

void SetFolderBasesForTesting(FolderBases bases) {
    ProcessFolders& p = Process();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.folders = std::make_unique<Folders>(std::move(bases));
}

}  // namespace app
