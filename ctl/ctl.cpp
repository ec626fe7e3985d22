#include "ctl/ctl.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>

#include "app/folders.h"
#include "settings/defaults.h"
#include "settings/settings_store.h"

namespace ctl {
namespace {

using nlohmann::json;

const char* const kHelp = R"(usage: vandrel-ctl [--data-dir DIR] COMMAND ...

Manage a Vandrel Browser installation from a shell. A running browser picks up changes
at its next start.

commands:
  settings show              print the settings as the admin panel sees them
  settings get KEY           print one setting as JSON
  settings set KEY JSON      change a setting the admin panel may change, with the
                             panel's own checks (for example: settings set max_volume 80)
  password set               read a new admin password from standard input
  password check             read a password from standard input; exit 0 if it is right

options:
  --data-dir DIR             act on the data folder DIR (an image being prepared)
                             instead of this machine's
  --help                     show this text

exit codes: 0 success, 1 failure, 2 usage error
)";

struct Options {
    std::optional<std::string> dataDir;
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
        store.Load(false);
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

int PasswordCommand(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
    const auto& w = options.words;
    if (w.size() != 2 || (w[1] != "set" && w[1] != "check")) return Usage(err, "password needs set or check");
    settings::SettingsStore store = OpenStore(options);
    store.Load(false);
    const std::string password = ReadPassword(in);
    if (w[1] == "check") {
        if (store.VerifyAdminPassword(password)) {
            out << "ok\n";
            return kSuccess;
        }
        err << "vandrel-ctl: wrong password\n";
        return kFailure;
    }
    if (password.size() < 4 || password == settings::kDefaultAdminPassword) {
        err << "vandrel-ctl: the password must be at least 4 bytes long and not the built-in one\n";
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
    if (command == "settings") return SettingsCommand(*options, out, err);
    if (command == "password") return PasswordCommand(*options, in, out, err);
    return Usage(err, "unknown command " + command);
}

}  // namespace ctl
