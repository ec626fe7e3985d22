#pragma once

#include <string>

namespace app {

// Where the folder functions look for their bases. The process uses the real ones
// (FolderBases::FromEnvironment); tests point a Folders object, or the process-wide
// one, at a temporary directory.
struct FolderBases {
    std::string machineData;  // "/var/lib"
    std::string userData;     // $XDG_DATA_HOME, else $HOME/.local/share
    std::string userConfig;   // $XDG_CONFIG_HOME, else $HOME/.config (user-dirs.dirs)
    std::string home;         // $HOME

    static FolderBases FromEnvironment();
};

inline constexpr const char* kProductFolder = "vandrel-browser";
// The engine's user data folder inside LocalDir; the name is kept from the original engine.
inline constexpr const char* kEngineFolder = "WebView2";

// The folder decisions of one process. DataDir and LocalDir are decided on their first
// call and kept; the rest are computed on every call.
class Folders {
public:
    explicit Folders(FolderBases bases);

    const std::string& DataDir();
    const std::string& LocalDir();
    std::string ToolsDir();
    std::string DownloadsDir() const;

private:
    std::string ChooseDataDir();

    FolderBases bases_;
    std::string dataDir_;
    std::string localDir_;
    bool dataChosen_ = false;
    bool localChosen_ = false;
};

// Process-wide folders, decided once; first initialisation is thread-safe.
const std::string& DataDir();
const std::string& LocalDir();
std::string ToolsDir();
std::string DownloadsDir();
std::string ExeDir();
std::string ExePath();
std::string SettingsPath();
std::string CloudCachePath();
// Where the engine keeps its profile: cookies, site storage, caches and its lock file.
std::string EngineDataDir();

// Replaces the process-wide folder bases and forgets the decisions taken so far.
// Tests only; call it before any other thread uses the folders.
void SetFolderBasesForTesting(FolderBases bases);

}  // namespace app
