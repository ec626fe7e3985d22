/*
 * Checks a cloud update offer against this program's version, then downloads, verifies and starts
 * the installer on a background thread. Install claims a process-wide busy flag, then Run creates
 * the updates folder, downloads to InstallerPath, rereads the file, checks the signature over
 * version and bytes with the environment's key, and hands a sealed in-memory copy of the verified
 * bytes to the environment's launch function. Progress is reported per stage, download progress at
 * most once per 250 ms after the first report. The outcome reaches done as an empty error or a
 * short word, after the busy flag is cleared.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "app/files.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/text.h"
#include "app/threads.h"
#include "app/unique_fd.h"
#include "app/version.h"
#include "net/http_client.h"
#include "os/process.h"
#include "settings/read.h"


namespace updater {
namespace {

constexpr std::chrono::milliseconds kProgressEvery{250};
constexpr const char* kInstallerName = "Vandrel-Browser-Setup";
// MFD_EXEC, newer than the system headers: asks for an executable memfd where the kernel
// would otherwise make it non-executable. Older kernels refuse the flag.
constexpr unsigned kMemfdExec = 0x0010U;

// A sealed in-memory file holding exactly these bytes: nobody, this process included,
// can change it any more. -1 on failure.
int SealedCopy(std::string_view bytes) {
    int fd = ::memfd_create(kInstallerName, MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemfdExec);
    // A kernel that does not know the exec flag answers EINVAL, so the call is retried without it.
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create(kInstallerName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    // UniqueFd closes the descriptor on every early return; Release hands it over only once the
    // seals are in place.
    app::UniqueFd copy(fd);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // An interrupted write is retried; a write of zero bytes counts as failure so the loop
        // cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    // F_SEAL_SEAL comes with the others so these seals can never be removed; size and content are
    // frozen together.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return -1;
    return copy.Release();
}

std::atomic<bool>& Busy() {
    // A function-local static shared by every Install call, set from the claim until the worker
    // finishes.
    static std::atomic<bool> busy{false};
    return busy;
}

std::string Field(const nlohmann::json& update, const char* key) { return settings::ReadString(update, key, ""); }

// atol's rule: optional blanks and sign, then the leading digits; none counts 0.
long LeadingInteger(const std::string& part) { return std::atol(part.c_str()); }

// Example: "1.2.3b" gives [1,2,3,0] and "2" gives [2,0,0,0]; parts past the fourth are kept, but
// CompareVersions ignores them.
std::vector<long> VersionParts(const std::string& version) {
    std::vector<long> parts;
    for (const std::string& piece : app::Split(version, '.')) parts.push_back(LeadingInteger(piece));
    while (parts.size() < 4) parts.push_back(0);
    return parts;
}

// Returns "" on success, otherwise the error word; an empty signature is refused before any
// network use.
std::string Run(const Info& info, const ProgressCallback& progress, const InstallEnvironment& environment) {
    app::CreateDirectories(environment.updatesDir);
    if (info.signature.empty()) return "unsigned";

    const std::string installer = InstallerPath(environment.updatesDir, info.version);
    progress(Stage::Downloading, 0, 0);
    // min() marks "never reported", so the first download callback reports at once.
    auto lastReport = std::chrono::steady_clock::time_point::min();
    bool downloaded = net::DownloadFile(
        info.url, installer,
        [&](std::uint64_t received, std::uint64_t total) {
            auto now = std::chrono::steady_clock::now();
            if (lastReport == std::chrono::steady_clock::time_point::min() || now - lastReport > kProgressEvery) {
                lastReport = now;
                progress(Stage::Downloading, received, total);
            }
            return true;
        },
        environment.maxInstallerBytes, environment.trust);
    if (!downloaded) return "download";

    progress(Stage::Verifying, 0, 0);
    // Reread with the same size cap; the bytes checked here are the same buffer that gets sealed
    // and launched.
    app::ReadResult read = app::ReadOwnFile(installer, environment.maxInstallerBytes);
    if (read.status != app::ReadStatus::Read ||
        !VerifyUpdateSignature(read.bytes, info.version, info.signature, environment.publicKey)) {
        ::unlink(installer.c_str());
        return "signature";
    }

    progress(Stage::Launching, 0, 0);
    // What runs is a sealed copy of the very bytes verified; the file on disk, which others
    // might swap or rewrite after the check, is never started.
    app::UniqueFd sealed(SealedCopy(read.bytes));
    // A missing launch function counts as a launch failure; the sealed descriptor is closed when
    // Run returns.
    if (sealed.get() < 0 || !environment.launch || !environment.launch(sealed.get())) return "launch";
    return "";
}

}  // namespace

const char* StageName(Stage stage) {
    switch (stage) {
        case Stage::Downloading: return "downloading";
        case Stage::Verifying: return "verifying";
        case Stage::Launching: return "launching";
    }
    // Reached only for a value outside the three enumerators.
    return "downloading";
}

// Compared by number, not text: "1.10" against "1.9" gives 1, since 10 > 9.
int CompareVersions(const std::string& a, const std::string& b) {
    std::vector<long> x = VersionParts(a), y = VersionParts(b);
    for (size_t i = 0; i < 4; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

std::optional<Info> CheckForUpdate(const nlohmann::json& cloudUpdate, const nlohmann::json& settings,
                                   bool includeSkipped) {
    if (!cloudUpdate.is_object()) return std::nullopt;
    Info info;
    info.version = app::Trim(Field(cloudUpdate, "latest_version"));
    info.url = app::Trim(Field(cloudUpdate, "download_url"));
    info.notes = Field(cloudUpdate, "notes");
    info.signature = app::Trim(Field(cloudUpdate, "signature"));
    // The scheme check ignores case; an empty signature still passes here and is refused later by
    // Run as "unsigned".
    if (info.version.empty() || !app::StartsWith(app::ToLowerAscii(info.url), "https://")) return std::nullopt;
    // Equal or older versions are never offered.
    if (CompareVersions(info.version, app::kVersion) <= 0) return std::nullopt;
    if (!includeSkipped && settings::Read(settings, settings::kSkipUpdateVersion) == info.version)
        return std::nullopt;
    return info;
}

std::string InstallerPath(const std::string& updatesDir, const std::string& version) {
    std::string clean;
    for (char c : version) {
        // Only letters, digits and dots survive, so "1.2/../x" becomes "1.2...x" and no path
        // separator reaches the file name.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.') clean += c;
    }
    return updatesDir + "/Vandrel-Browser-Setup-" + clean + ".exe";
}

bool LaunchDetached(int program, const std::vector<std::string>& args) {
    // The installer name is the first argument, followed by the given switches.
    std::vector<std::string> argv{kInstallerName};
    argv.insert(argv.end(), args.begin(), args.end());
    os::ProcessOptions options;
    options.program = program;
    options.ownSession = true;  // the installer must outlive the browser it replaces
    std::optional<os::Process> child = os::StartProcess(argv, options);
    if (!child) return false;
    os::ReapLater(child->pid);
    return true;
}

InstallEnvironment InstallEnvironment::ForThisMachine() {
    InstallEnvironment environment;
    environment.updatesDir = app::DataDir() + "/updates";
    environment.publicKey = BuiltInPublicKey();
    environment.launch = [](int installer) {
        return LaunchDetached(installer, std::vector<std::string>(std::begin(kInstallerSwitches),
                                                                  std::end(kInstallerSwitches)));
    };
    return environment;
}

void Install(const Info& info, ProgressCallback progress, CompletionCallback done, InstallEnvironment environment) {
    // exchange returns the previous value, so only the caller that turns false into true goes on.
    if (Busy().exchange(true)) {
        done(false, "busy");
        return;
    }
    // Info, callbacks and environment are captured by value, so the caller's objects may go away
    // while the thread runs.
    const bool started = app::StartDetached([info, progress, done, environment = std::move(environment)] {
        std::string error = Run(info, progress, environment);
        app::Log(error.empty() ? "Update " + info.version + " started"
                               : "Update " + info.version + " failed: " + error);
        // Cleared before done is called, so done may start another Install without being told
        // "busy".
        Busy().store(false);
        done(error.empty(), error);
    });
    // Without a thread the update never ran: a later try must not find it busy.
    if (!started) {
        Busy().store(false);
        done(false, "no thread");
    }
}

}  // namespace updater
