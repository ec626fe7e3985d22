/*
 * Registers the running program with the Linux desktop as a web browser and reports or requests
 * whether it is the default. Places supplies every path, the program search path and the tool time
 * limit; ForThisUser fills them from the environment. RegisterBrowser writes a desktop entry whose
 * Exec value comes from ExecLine, and skips the write when the stored Exec already matches.
 * IsDefaultBrowser only reads mimeapps.list. OpenDefaultAppsSettings registers first, so the entry
 * exists before xdg-settings is asked to name it.
 */
#include "system/browser_registration.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "app/files.h"
#include "app/folders.h"
#include "app/log.h"
#include "os/process.h"

namespace registration {
namespace {

// The mimeapps.list key whose first listed entry decides the default browser.
constexpr const char* kHttpsHandlerKey = "x-scheme-handler/https";
constexpr const char* kDefaultsGroup = "[Default Applications]";

// An unset or empty variable gives the fallback, so an empty PATH still searches the standard
// folders.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Returns the first matching file, in the order of the colon-separated path. The loop runs while
// start <= size so a trailing empty element is still visited. For "/usr/bin:" it checks "/usr/bin"
// and then skips "".
std::optional<std::string> FindProgram(const std::string& name, const std::string& searchPath) {
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        std::string dir = searchPath.substr(start, end - start);
        // An empty or relative element would search the current folder.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = dir + "/" + name;
            if (app::IsFile(candidate)) return candidate;
        }
        // Past the last element, end equals size and start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return std::nullopt;
}

// Runs a desktop tool found on the search path; its exit code, absent when missing,
// unstartable or over the limit.
std::optional<int> RunTool(const Places& places, const std::string& name, std::vector<std::string> args) {
    std::optional<std::string> program = FindProgram(name, places.searchPath);
    if (!program) return std::nullopt;
    // The found absolute path becomes the first argument of the child.
    args.insert(args.begin(), *program);
    std::optional<os::Process> child = os::StartProcess(args, os::ProcessOptions{});
    if (!child) return std::nullopt;
    return os::WaitWithLimit(child->pid, places.toolLimit);
}

// Also drops a trailing carriage return, so CRLF lines compare like LF lines.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The value of the first "Exec=" line of a desktop entry, as written.
std::optional<std::string> ExistingExec(const std::string& entry) {
    size_t start = 0;
    while (start < entry.size()) {
        size_t end = entry.find('\n', start);
        if (end == std::string::npos) end = entry.size();
        std::string_view line(entry.data() + start, end - start);
        // The line must start exactly with "Exec=". The value is returned untrimmed and compared
        // byte for byte with ExecLine.
        if (line.substr(0, 5) == "Exec=") return std::string(line.substr(5));
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

Places Places::ForThisUser() {
    app::FolderBases bases = app::FolderBases::FromEnvironment();
    Places places;
    places.applicationsDir = bases.userData + "/applications";
    places.mimeappsList = bases.userConfig + "/mimeapps.list";
    places.exePath = app::ExePath();
    places.searchPath = EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
    return places;
}

// Two passes. For a path /a$b%, the first pass gives "/a\$b%%" in quotes, and the second doubles
// the backslash to "/a\\$b%%".
std::string ExecLine(std::string_view exePath) {
    // Always quoted; inside quotes the desktop wants ", `, $ and \ escaped by a backslash.
    std::string argument = "\"";
    for (char c : exePath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
        argument += c;
        if (c == '%') argument += '%';  // a literal percent is doubled
    }
    argument += "\"";
    // The key's value is itself a string with its own escapes, read before the quoting.
    std::string value;
    // The " %u" is appended before this pass and contains nothing that it escapes.
    for (char c : argument + " %u") {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

std::string DesktopEntry(std::string_view exePath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.5\n"
           "Name=Vandrel Browser\n"
           "GenericName=Web Browser\n"
           "Comment=Vandrel Browser \xE2\x80\x94 Lounge Edition\n"
           "Exec=" + ExecLine(exePath) + "\n"
           "Icon=vandrel-browser\n"
           "Terminal=false\n"
           "StartupNotify=true\n"
           "Categories=Network;WebBrowser;\n"
           "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n";
}

bool RegisterBrowser(const Places& places) {
    // Without a program path or a folder nothing is read or written.
    if (places.exePath.empty() || places.applicationsDir.empty()) return false;
    const std::string path = places.applicationsDir + "/" + kDesktopEntryName;
    const std::string exec = ExecLine(places.exePath);
    std::optional<std::string> existing = app::ReadWholeFile(path);
    // A missing file gives nullopt, which never equals exec, so a first registration always
    // writes.
    if (existing && ExistingExec(*existing) == exec) return false;
    // Its result is not checked; a failure surfaces as the write failing below.
    app::CreateDirectories(places.applicationsDir);
    if (!app::WriteFileAtomic(path, DesktopEntry(places.exePath))) {
        app::Log("Browser registration could not be written: " + path);
        return false;
    }
    // The database is a cache; a desktop without the tool reads the entries directly.
    RunTool(places, "update-desktop-database", {places.applicationsDir});
    return true;
}

bool IsDefaultBrowser(const Places& places) {
    std::optional<std::string> text = app::ReadWholeFile(places.mimeappsList);
    if (!text) return false;
    bool inDefaults = false;
    size_t start = 0;
    // The first https key inside [Default Applications] decides the result; later duplicates are
    // never read.
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string_view line = Trim(std::string_view(text->data() + start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header ends the defaults group until it is named again.
            inDefaults = line == kDefaultsGroup;
            continue;
        }
        if (!inDefaults) continue;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos || Trim(line.substr(0, equals)) != kHttpsHandlerKey) continue;
        std::string_view value = Trim(line.substr(equals + 1));
        // "kDesktopEntryName;other.desktop;" gives true, and "other.desktop;kDesktopEntryName;"
        // gives false.
        return Trim(value.substr(0, value.find(';'))) == kDesktopEntryName;
    }
    return false;
}

bool OpenDefaultAppsSettings(const Places& places) {
    // Its result is ignored. It only makes sure the entry exists for xdg-settings to name.
    RegisterBrowser(places);
    std::optional<int> code = RunTool(places, "xdg-settings", {"set", "default-web-browser", kDesktopEntryName});
    // An empty optional, meaning a missing, unstartable or timed-out tool, also counts as a
    // failure.
    if (code != 0) app::Log("Setting the default browser failed");
    return code == 0;
}

}  // namespace registration
