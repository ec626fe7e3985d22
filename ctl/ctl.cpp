#include "ctl/ctl.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "app/files.h"
#include "app/folders.h"
#include "pages/language.h"
#include "pages/location.h"
#include "policy/address_bar.h"
#include "policy/host_match.h"
#include "policy/navigation_filter.h"
#include "settings/defaults.h"
#include "settings/managed.h"
#include "settings/settings_store.h"
#include "update/update_signature.h"

namespace ctl {
namespace {

using nlohmann::json;

const char* const kHelp = R"(usage: vandrel-ctl [--data-dir DIR] COMMAND ...

Manage a Vandrel Browser installation from a shell. A running browser picks up changes
at its next start, and keeps them when it saves settings of its own meanwhile. Keys set
in the managed settings files (/etc/vandrel-browser/managed/*.json) hold over the
settings file and cannot be changed here; a running browser applies them at once.

commands:
  check-url URL [--frame]    print the content policy's verdict on a URL as JSON
                             (--frame: as a frame inside a page, not a whole page)
  address-bar TEXT           print the URL the address bar would open for TEXT
  settings show              print the settings as the admin panel sees them
  settings get KEY           print one setting as JSON
  settings set KEY JSON      change a setting the admin panel may change, with the
                             panel's own checks (for example: settings set max_volume 80)
  password set               read a new admin password from standard input
  password check             read a password from standard input; exit 0 if it is right
  password hash              read a new admin password from standard input and print
                             the hash and salt to put in a managed settings file
  managed check [DIR]        check a folder of managed settings files before it is
                             pushed (this machine's folder unless DIR is given): every
                             file, every key, the merged result, entries that can
                             never match; exit 1 when something would not be in force
  managed show               print the managed settings in force with each key's file
  make-update-key DIR        make a new update signing key pair in DIR: the private key
                             update-key.pem (readable by you alone; keep it out of any
                             repository) and publisher_key.pub, the public key the
                             build compiles in (copy it over update/publisher_key.pub);
                             never overwrites an existing key
  sign-update FILE --version V --key PRIVATE.pem
                             print the base64 signature the cloud panel should announce
  verify-update FILE --version V --signature S [--public-key PUBLIC.pem]
                             check a signature as the browser would (with its built-in
                             key unless another public key is given, as PEM or as
                             a publisher_key.pub file)

options:
  --data-dir DIR             act on the data folder DIR (an image being prepared)
                             instead of this machine's
  --settings FILE            check-url and address-bar: judge with this settings file
  --help                     show this text

exit codes: 0 success, 1 failure, 2 usage error
)";

struct Options {
    std::optional<std::string> dataDir;
    std::optional<std::string> settingsFile;
    std::optional<std::string> version;
    std::optional<std::string> keyFile;
    std::optional<std::string> signature;
    std::optional<std::string> publicKeyFile;
    bool frame = false;
    std::vector<std::string> words;
};

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::ostream& err) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--data-dir") {
            if (i + 1 >= args.size()) {
                err << "vandrel-ctl: --data-dir needs a folder\n";
                return std::nullopt;
            }
            options.dataDir = args[++i];
        } else if (args[i] == "--settings") {
            if (i + 1 >= args.size()) {
                err << "vandrel-ctl: --settings needs a file\n";
                return std::nullopt;
            }
            options.settingsFile = args[++i];
        } else if (args[i] == "--version" || args[i] == "--key" || args[i] == "--signature" ||
                   args[i] == "--public-key") {
            if (i + 1 >= args.size()) {
                err << "vandrel-ctl: " << args[i] << " needs a value\n";
                return std::nullopt;
            }
            std::optional<std::string>& slot = args[i] == "--version"     ? options.version
                                               : args[i] == "--key"       ? options.keyFile
                                               : args[i] == "--signature" ? options.signature
                                                                          : options.publicKeyFile;
            slot = args[++i];
        } else if (args[i] == "--frame") {
            options.frame = true;
        } else {
            options.words.push_back(args[i]);
        }
    }
    return options;
}

settings::SettingsStore OpenStore(const Options& options) {
    settings::StoreSources sources = options.dataDir ? settings::StoreSources::ForDataDir(*options.dataDir)
                                                     : settings::StoreSources::ForThisMachine();
    // The browser fills these in on the machine it runs on; a tool must not fill them
    // with the preparing machine's values.
    sources.generateMachineId = false;
    sources.downloadsDir = nullptr;
    return settings::SettingsStore(std::move(sources));
}

int Usage(std::ostream& err, const std::string& message) {
    err << "vandrel-ctl: " << message << "\nTry 'vandrel-ctl --help'.\n";
    return kUsage;
}

std::string ReadPassword(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The document the browser would judge with: a given file completed from the defaults,
// or this data folder's settings.
std::optional<json> PolicySettings(const Options& options, std::ostream& err) {
    if (!options.settingsFile) {
        settings::SettingsStore store = OpenStore(options);
        store.Load(false);
        return store.Snapshot();
    }
    std::optional<std::string> text = app::ReadWholeFile(*options.settingsFile);
    json document = text ? json::parse(*text, nullptr, false) : json();
    if (!document.is_object()) {
        err << "vandrel-ctl: " << *options.settingsFile << " is not a settings file (a JSON object)\n";
        return std::nullopt;
    }
    settings::MergeDefaults(document, settings::Defaults());
    // The given file stands in for the settings file; the managed settings still hold over it.
    settings::LayManagedOver(document, settings::LoadManaged(settings::ManagedFolder::ForThisMachine()));
    return document;
}

const char* VerdictName(policy::Verdict verdict) {
    switch (verdict) {
        case policy::Verdict::Allow: return "allow";
        case policy::Verdict::Block: return "block";
        case policy::Verdict::BlockShortVideo: return "blockShortVideo";
        case policy::Verdict::Redirect: return "redirect";
        case policy::Verdict::Cancel: return "cancel";
    }
    return "allow";
}

int CheckUrlCommand(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.words.size() != 2) return Usage(err, "check-url needs one URL");
    std::optional<json> document = PolicySettings(options, err);
    if (!document) return kFailure;
    policy::Decision decision = policy::Evaluate(options.words[1], *document, !options.frame);
    json result = {{"verdict", VerdictName(decision.verdict)},
                   {"redirectUrl", decision.redirectUrl},
                   {"safeSearch", decision.fromSafeSearch}};
    out << result.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    return kSuccess;
}

int AddressBarCommand(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.words.size() != 2) return Usage(err, "address-bar needs the typed text");
    std::optional<json> document = PolicySettings(options, err);
    if (!document) return kFailure;
    // The browser's own language rule, and the country it searches with until its lookup
    // answers: a tool does not look its location up.
    out << policy::AddressBarUrl(options.words[1], *document, pages::UiLanguage(*document),
                                 pages::Location().countryLower)
        << "\n";
    return kSuccess;
}

std::optional<std::string> ReadFileOrSay(const std::string& path, std::ostream& err) {
    std::optional<std::string> bytes = app::ReadWholeFile(path);
    if (!bytes) err << "vandrel-ctl: cannot read " << path << "\n";
    return bytes;
}

int SignUpdateCommand(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.words.size() != 2 || !options.version || !options.keyFile)
        return Usage(err, "sign-update needs FILE, --version and --key");
    std::optional<std::string> installer = ReadFileOrSay(options.words[1], err);
    std::optional<std::string> key = ReadFileOrSay(*options.keyFile, err);
    if (!installer || !key) return kFailure;
    std::optional<std::string> signature = updater::SignUpdate(*installer, *options.version, *key);
    if (!signature) {
        err << "vandrel-ctl: " << *options.keyFile << " is not an ECDSA P-256 private key in PEM form\n";
        return kFailure;
    }
    out << *signature << "\n";
    return kSuccess;
}

int VerifyUpdateCommand(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.words.size() != 2 || !options.version || !options.signature)
        return Usage(err, "verify-update needs FILE, --version and --signature");
    std::optional<std::string> installer = ReadFileOrSay(options.words[1], err);
    if (!installer) return kFailure;
    updater::PublicKey key = updater::BuiltInPublicKey();
    if (options.publicKeyFile) {
        std::optional<std::string> pem = ReadFileOrSay(*options.publicKeyFile, err);
        if (!pem) return kFailure;
        std::optional<updater::PublicKey> given = updater::PublicKeyFromPem(*pem);
        if (!given) given = updater::PublicKeyFromHex(*pem);
        if (!given) {
            err << "vandrel-ctl: " << *options.publicKeyFile
                << " is not an ECDSA P-256 key in PEM form nor a publisher key file\n";
            return kFailure;
        }
        key = *given;
    }
    if (!updater::VerifyUpdateSignature(*installer, *options.version, *options.signature, key)) {
        err << "vandrel-ctl: the signature does not match this installer and version\n";
        return kFailure;
    }
    out << "valid\n";
    return kSuccess;
}

// Creates path with the bytes; never follows a link and never replaces an existing file.
bool WriteNewFile(const std::string& path, const std::string& bytes, mode_t mode, std::ostream& err) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        err << "vandrel-ctl: cannot create " << path << ": " << std::strerror(errno)
            << (errno == EEXIST ? " (a key is never overwritten)" : "") << "\n";
        return false;
    }
    // The mode given to open is narrowed by the umask; the private key must be exactly ours.
    bool ok = app::WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        err << "vandrel-ctl: cannot write " << path << "\n";
        ::unlink(path.c_str());
    }
    return ok;
}

int MakeUpdateKeyCommand(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.words.size() != 2) return Usage(err, "make-update-key needs a folder");
    const std::string& dir = options.words[1];
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        err << "vandrel-ctl: cannot create " << dir << ": " << std::strerror(errno) << "\n";
        return kFailure;
    }
    const std::string privatePath = dir + "/" + kPrivateKeyFile;
    const std::string publicPath = dir + "/" + kPublicKeyFile;
    struct stat existing {};
    for (const std::string& path : {privatePath, publicPath}) {
        if (::lstat(path.c_str(), &existing) == 0) {
            err << "vandrel-ctl: " << path << " already exists; a key is never overwritten\n";
            return kFailure;
        }
    }
    std::optional<updater::KeyPair> pair = updater::MakeKeyPair();
    if (!pair) {
        err << "vandrel-ctl: no key pair could be made\n";
        return kFailure;
    }
    if (!WriteNewFile(privatePath, pair->privatePem, 0600, err)) return kFailure;
    if (!WriteNewFile(publicPath, updater::PublicKeyHex(pair->publicKey) + "\n", 0644, err)) {
        ::unlink(privatePath.c_str());
        return kFailure;
    }
    out << "private key: " << privatePath << " (keep it secret and out of the repository)\n"
        << "public key:  " << publicPath << " (copy it over update/publisher_key.pub and rebuild)\n";
    return kSuccess;
}

// Entries that can never match are stored all the same, as the panel stores them; the
// operator is told which they are.
void WarnOfSiteEntries(const std::string& key, const json& value, std::ostream& err) {
    if (key != "blocked_sites" && key != "allowed_sites") return;
    for (const json& element : value) {
        if (!element.is_string()) continue;
        const std::string& entry = element.get_ref<const std::string&>();
        const std::string warning = policy::SiteEntryWarning(entry);
        if (!warning.empty())
            err << "vandrel-ctl: warning: " << key << " entry "
                << json(entry).dump(-1, ' ', false, json::error_handler_t::replace) << " " << warning << "\n";
    }
}

int SettingsCommand(const Options& options, std::ostream& out, std::ostream& err) {
    const auto& w = options.words;
    if (w.size() < 2) return Usage(err, "settings needs show, get or set");
    settings::SettingsStore store = OpenStore(options);
    if (w[1] == "show" && w.size() == 2) {
        store.Load(false);
        out << store.AdminView().dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        return kSuccess;
    }
    if (w[1] == "get" && w.size() == 3) {
        store.Load(false);
        json view = store.AdminView();
        auto it = view.find(w[2]);
        if (it == view.end()) {
            err << "vandrel-ctl: no setting named " << w[2] << "\n";
            return kFailure;
        }
        out << it->dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        return kSuccess;
    }
    if (w[1] == "set" && w.size() == 4) {
        const std::string& key = w[2];
        json value = json::parse(w[3], nullptr, false);
        if (value.is_discarded()) {
            err << "vandrel-ctl: not JSON: " << w[3] << " (a text needs quotes: '\"720p\"')\n";
            return kFailure;
        }
        if (!settings::IsAdminKey(key)) {
            err << "vandrel-ctl: " << key << " is not a setting the admin panel can change\n";
            return kFailure;
        }
        if (!settings::AcceptsAdminValue(key, value)) {
            err << "vandrel-ctl: " << key << " takes a value of the type of "
                << settings::Defaults()[key].dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
            return kFailure;
        }
        WarnOfSiteEntries(key, value, err);
        store.Load(false);
        if (std::string file = store.Managed().SourcePath(key); !file.empty()) {
            err << "vandrel-ctl: " << key << " is set by the managed settings file " << file
                << " and cannot be changed here; change it in that file\n";
            return kFailure;
        }
        bool saved = store.Update([&](json& document) { settings::ApplyAdminConfig(document, json{{key, value}}); });
        if (!saved) {
            err << "vandrel-ctl: the settings could not be saved in " << store.Sources().dataDir << "\n";
            return kFailure;
        }
        out << store.Snapshot()[key].dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        return kSuccess;
    }
    return Usage(err, "unknown settings command");
}

int PasswordHash(const std::string& password, std::ostream& out, std::ostream& err) {
    if (!settings::IsAcceptableNewAdminPassword(password)) {
        err << "vandrel-ctl: the password must be at least 4 bytes long and not the built-in one\n";
        return kFailure;
    }
    json pair = json::object();
    settings::SetPasswordInto(pair, password);
    out << pair.dump(2) << "\n";
    return kSuccess;
}

std::string Quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

int ManagedCheck(const Options& options, std::ostream& out, std::ostream& err) {
    settings::ManagedFolder folder = settings::ManagedFolder::ForThisMachine();
    if (options.words.size() == 3) {
        // A folder being prepared belongs to whoever prepares it; the machines' copies must
        // belong to root, which the report says.
        folder = {options.words[2], ::geteuid()};
    }
    if (!app::IsDirectory(folder.dir)) {
        err << "vandrel-ctl: " << folder.dir << " is not a folder\n";
        return kFailure;
    }
    settings::ManagedSettings managed = settings::LoadManaged(folder);
    for (const settings::ManagedProblem& problem : managed.problems)
        out << "error: " << settings::DescribeProblem(problem) << "\n";
    for (const settings::ManagedWarning& warning : managed.warnings)
        out << "warning: " << warning.file << ": " << warning.key << " entry " << Quoted(warning.entry) << " "
            << warning.reason << "\n";
    for (const std::string& file : managed.files) {
        size_t keys = 0;
        for (const auto& [key, from] : managed.sources) keys += from == file ? 1 : 0;
        out << file << ": " << keys << (keys == 1 ? " key" : " keys") << " in force\n";
    }
    out << "merged: " << managed.values.size() << " keys from " << managed.files.size() << " files; "
        << managed.problems.size() << " errors, " << managed.warnings.size() << " warnings\n";
    if (folder.alsoTrusted && *folder.alsoTrusted != 0)
        out << "note: on the machines the folder and its files must belong to root and be writable by root alone\n";
    return managed.problems.empty() ? kSuccess : kFailure;
}

int ManagedShow(std::ostream& out) {
    settings::ManagedSettings managed = settings::LoadManaged(settings::ManagedFolder::ForThisMachine());
    json keys = json::object();
    for (auto it = managed.values.begin(); it != managed.values.end(); ++it) {
        // The hash is as good as the password to whoever can try passwords against it.
        const bool secret = it.key() == "admin_password_hash" || it.key() == "admin_password_salt";
        keys[it.key()] = {{"from", managed.sources[it.key()]}, {"value", secret ? json("(set)") : it.value()}};
    }
    json problems = json::array();
    for (const settings::ManagedProblem& problem : managed.problems) problems.push_back(settings::DescribeProblem(problem));
    json shown = {{"folder", managed.dir}, {"files", managed.files}, {"settings", keys}, {"problems", problems}};
    out << shown.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    return kSuccess;
}

int ManagedCommand(const Options& options, std::ostream& out, std::ostream& err) {
    const auto& w = options.words;
    if (w.size() >= 2 && w[1] == "check" && w.size() <= 3) return ManagedCheck(options, out, err);
    if (w.size() == 2 && w[1] == "show") return ManagedShow(out);
    return Usage(err, "managed needs check [DIR] or show");
}

int PasswordCommand(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
    const auto& w = options.words;
    if (w.size() != 2 || (w[1] != "set" && w[1] != "check" && w[1] != "hash"))
        return Usage(err, "password needs set, check or hash");
    const std::string password = ReadPassword(in);
    if (w[1] == "hash") return PasswordHash(password, out, err);
    settings::SettingsStore store = OpenStore(options);
    store.Load(false);
    if (w[1] == "check") {
        if (store.VerifyAdminPassword(password)) {
            out << "ok\n";
            return kSuccess;
        }
        err << "vandrel-ctl: wrong password\n";
        return kFailure;
    }
    if (!settings::IsAcceptableNewAdminPassword(password)) {
        err << "vandrel-ctl: the password must be at least 4 bytes long and not the built-in one\n";
        return kFailure;
    }
    if (std::string file = store.Managed().SourcePath("admin_password_hash"); !file.empty()) {
        err << "vandrel-ctl: the admin password is set by the managed settings file " << file
            << " and cannot be changed here\n";
        return kFailure;
    }
    store.SetAdminPassword(password);
    // Setting never reports its save; read the file back to be sure it holds.
    settings::SettingsStore check = OpenStore(options);
    check.Load(false);
    if (!check.VerifyAdminPassword(password)) {
        err << "vandrel-ctl: the new password could not be saved in " << store.Sources().dataDir << "\n";
        return kFailure;
    }
    out << "password changed\n";
    return kSuccess;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            out << kHelp;
            return kSuccess;
        }
    }
    std::optional<Options> options = ParseOptions(args, err);
    if (!options) return kUsage;
    if (options->words.empty()) return Usage(err, "no command");
    const std::string& command = options->words[0];
    if (command == "check-url") return CheckUrlCommand(*options, out, err);
    if (command == "address-bar") return AddressBarCommand(*options, out, err);
    if (command == "settings") return SettingsCommand(*options, out, err);
    if (command == "make-update-key") return MakeUpdateKeyCommand(*options, out, err);
    if (command == "sign-update") return SignUpdateCommand(*options, out, err);
    if (command == "verify-update") return VerifyUpdateCommand(*options, out, err);
    if (command == "password") return PasswordCommand(*options, in, out, err);
    if (command == "managed") return ManagedCommand(*options, out, err);
    return Usage(err, "unknown command " + command);
}

}  // namespace ctl
