#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "update/update_signature.h"

namespace updater {

struct Info {
    std::string version;
    std::string url;
    std::string notes;
    std::string signature;
};

enum class Stage { Downloading = 0, Verifying = 1, Launching = 2 };

// "downloading", "verifying", "launching": as the admin page shows them.
const char* StageName(Stage stage);

using ProgressCallback = std::function<void(Stage, std::uint64_t received, std::uint64_t total)>;
using CompletionCallback = std::function<void(bool success, const std::string& error)>;

// The switches the installer is started with.
inline constexpr const char* kInstallerSwitches[] = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                     "/CLOSEAPPLICATIONS"};

// The offer in the cloud panel's "update" value, when it names a newer version than this
// program's over https, and (unless skipped versions are included) not the one the
// operator chose to skip.
std::optional<Info> CheckForUpdate(const nlohmann::json& cloudUpdate, const nlohmann::json& settings,
                                   bool includeSkipped);

// Dotted versions compared by number, four parts at least: -1, 0 or 1.
int CompareVersions(const std::string& a, const std::string& b);

// <updates folder>/Vandrel-Browser-Setup-<version without other than letters, digits and
// dots>.exe
std::string InstallerPath(const std::string& updatesDir, const std::string& version);

// No installer is larger; a download that grows past it is stopped as "download".
inline constexpr std::uint64_t kMaxInstallerBytes = 512ull * 1024 * 1024;

// Where Install works; tests point it elsewhere.
struct InstallEnvironment {
    std::string updatesDir;  // app::DataDir() + "/updates"
    PublicKey publicKey;     // BuiltInPublicKey()
    std::uint64_t maxInstallerBytes = kMaxInstallerBytes;
    // Starts the installer held by the descriptor (a sealed copy of the verified bytes)
    // detached, with the switches; false when it cannot be started.
    std::function<bool(int installer)> launch;
    net::TestTrust trust;    // tests only: the authority of a local https server

    static InstallEnvironment ForThisMachine();
};

// Starts an installation on its own thread and returns at once. A second one while the
// first runs is answered (false, "busy") on the caller's thread. Errors: "unsigned",
// "download", "signature", "launch".
void Install(const Info& info, ProgressCallback progress, CompletionCallback done,
             InstallEnvironment environment = InstallEnvironment::ForThisMachine());

// Starts the program held open by the descriptor detached from this process (its own
// session), with arguments. False when it could not be started.
bool LaunchDetached(int program, const std::vector<std::string>& args);

}  // namespace updater
