/*
 * Reads the managed folder's *.json files and merges their keys into one ManagedSettings, which
 * callers lay over the settings document. ReadManagedFolder checks each file's kind, owner, mode
 * and size and returns the files in sorted order with their text or a refusal. MergeManaged parses
 * each text and hands objects to MergeOne, which vets them key by key against the defaults and the
 * admin panel's rules. Refused files and keys become problems, and site entries that cannot match
 * become warnings; neither stops the rest of the merge.
 */
#include "settings/managed.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "policy/host_match.h"
#include "settings/defaults.h"
#include "settings/read.h"
#include "settings/settings_store.h"

namespace settings {
namespace {

using nlohmann::json;

constexpr const char* kHashKey = "admin_password_hash";
constexpr const char* kSaltKey = "admin_password_salt";
// These are the exact text lengths the hash and the salt must have.
constexpr size_t kHashDigits = 64;
constexpr size_t kSaltDigits = 32;

// Keys outside the admin panel's that a café may still want the same on every machine.
const char* const kOtherManageableKeys[] = {"panel_api_url", "panel_sync_interval", "offline_grace_hours"};

// Only the digits 0–9 and a–f count, so an upper-case digit, a value of any other length or a
// non-string is refused.
bool IsLowerHex(const json& value, size_t digits) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    return text.size() == digits &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Integer and floating defaults both read "a number"; anything left over, such as an object or
// null, reads "an object".
std::string KindOf(const json& reference) {
    if (reference.is_boolean()) return "true or false";
    if (reference.is_number()) return "a number";
    if (reference.is_string()) return "a text in quotes";
    if (reference.is_array()) return "a list";
    return "an object";
}

// The parser's own message, without its exception tag: it names the line and column.
std::string ParseError(const std::string& text) {
    // Parses a second time only to catch the exception that the first, non-throwing parse
    // suppressed. Its message starts with a bracketed tag, and the text after "] " is kept. A text
    // that parses gives "".
    try {
        [[maybe_unused]] json parsed = json::parse(text);
    } catch (const json::exception& e) {
        std::string message = e.what();
        size_t tag = message.find("] ");
        return tag == std::string::npos ? message : message.substr(tag + 2);
    }
    return {};
}

// Root is always trusted. The extra owner counts only when the folder names one, which
// ForThisMachine does only for a folder named by the environment.
bool Trusted(uid_t owner, const ManagedFolder& folder) {
    return owner == 0 || (folder.alsoTrusted && owner == *folder.alsoTrusted);
}

std::string Octal(mode_t mode) {
    char text[8];
    // Only the permission and special bits are kept, so mode 0100664 prints "0664".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why the owner or mode makes a file or folder untrustworthy; "" when they do not.
std::string UnsafeOwnership(const struct stat& st, const ManagedFolder& folder) {
    if (!Trusted(st.st_uid, folder)) return "belongs to uid " + std::to_string(st.st_uid) + ", not to root";
    // The owner is checked before the mode, so a file with both faults reports only its owner.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "can be written by its group or by others (mode " + Octal(st.st_mode) + ")";
    return {};
}

ManagedFile ReadOne(int dirFd, const std::string& name, const ManagedFolder& folder) {
    ManagedFile file{name, std::nullopt, {}};
    // O_NOFOLLOW makes a symbolic link fail with ELOOP instead of being followed. O_NONBLOCK keeps
    // the open from waiting on a FIFO, which fstat then refuses as not a regular file.
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        file.refusal = errno == ELOOP ? "is a symbolic link" : "cannot be read";
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        file.refusal = "is not a regular file";
        return file;
    }
    // Owner, mode and size come from the open descriptor, so they describe the very file that is
    // read.
    file.refusal = UnsafeOwnership(st, folder);
    if (file.refusal.empty() && static_cast<uint64_t>(st.st_size) > kMaxManagedFileBytes)
        file.refusal = "is larger than " + std::to_string(kMaxManagedFileBytes / 1024) + " KiB";
    if (file.refusal.empty()) {
        std::string text;
        char buffer[16384];
        ssize_t got;
        // The loop stops once the text passes the limit, so a file that grew after fstat is read
        // at most one buffer past the limit before it is refused.
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMaxManagedFileBytes)
            text.append(buffer, static_cast<size_t>(got));
        if (got < 0 || text.size() > kMaxManagedFileBytes)
            file.refusal = "cannot be read";
        else
            file.text = std::move(text);
    }
    ::close(fd);
    return file;
}

// The value as the settings file would hold it after the admin panel's checks, or the
// reason it cannot be taken.
std::optional<json> Checked(const std::string& key, const json& value, const json& defaults, std::string& reason) {
    auto reference = defaults.find(key);
    // An admin key's value is run through ApplyAdminConfig on a copy of the defaults. The value
    // taken is whatever that call leaves under the key, not the raw input.
    if (IsAdminKey(key)) {
        if (!AcceptsAdminValue(key, value)) {
            reason = "takes " + KindOf(*reference);
            return std::nullopt;
        }
        json scratch = defaults;
        ApplyAdminConfig(scratch, json{{key, value}});
        json checked = scratch[key];
        // An object is completed with the default's missing inner keys, so a file that names one
        // reel switch still yields the full blocked_reels object.
        if (checked.is_object() && reference->is_object()) MergeDefaults(checked, *reference);
        return checked;
    }
    // A key with no default has no reference type and is taken as written.
    if (reference == defaults.end()) return value;
    // Any number satisfies a number default: offline_grace_hours 2.5 passes and is stored as 2,
    // while true is refused.
    if (reference->is_number() ? !value.is_number() : value.type() != reference->type()) {
        reason = "takes " + KindOf(*reference);
        return std::nullopt;
    }
    if (value.is_number()) return json(ToInt32(value));
    return value;
}

void CollectWarnings(const std::string& file, const json& document, std::vector<ManagedWarning>& out) {
    // Only the string elements of the file's own site lists are examined; a warning does not
    // remove the entry.
    for (const char* key : {"blocked_sites", "allowed_sites"}) {
        auto list = document.find(key);
        if (list == document.end() || !list->is_array()) continue;
        for (const json& element : *list) {
            if (!element.is_string()) continue;
            std::string warning = policy::SiteEntryWarning(element.get_ref<const std::string&>());
            if (!warning.empty()) out.push_back({file, key, element.get<std::string>(), warning});
        }
    }
}

void MergeOne(const std::string& name, const json& document, const json& defaults, ManagedSettings& out) {
    json accepted = json::object();
    for (auto it = document.begin(); it != document.end(); ++it) {
        const std::string& key = it.key();
        // The hash and the salt are held back here and judged together below.
        if (key == kHashKey || key == kSaltKey) continue;
        if (key == "admin_password") {
            out.problems.push_back({name, key, "a password is never written in plain text here; use the hash and "
                                               "salt that 'vandrel-ctl password hash' prints"});
            continue;
        }
        if (!IsManageableKey(key)) {
            out.problems.push_back({name, key, "is not a setting that can be managed"});
            continue;
        }
        std::string reason;
        if (std::optional<json> checked = Checked(key, it.value(), defaults, reason))
            accepted[key] = std::move(*checked);
        else
            out.problems.push_back({name, key, reason});
    }

    // The pair is one setting: half of it, or a damaged half, would lock every machine out.
    const bool hasHash = document.contains(kHashKey), hasSalt = document.contains(kSaltKey);
    if (hasHash || hasSalt) {
        if (!hasHash || !hasSalt) {
            out.problems.push_back({name, hasHash ? kHashKey : kSaltKey,
                                    std::string("needs ") + (hasHash ? kSaltKey : kHashKey) + " in the same file"});
        } else if (!IsLowerHex(document[kHashKey], kHashDigits)) {
            out.problems.push_back({name, kHashKey, "is not 64 lower-case hex digits"});
        } else if (!IsLowerHex(document[kSaltKey], kSaltDigits)) {
            out.problems.push_back({name, kSaltKey, "is not 32 lower-case hex digits"});
        } else {
            accepted[kHashKey] = document[kHashKey];
            accepted[kSaltKey] = document[kSaltKey];
        }
    }

    // Each accepted key replaces an earlier file's value whole and repoints its source. If
    // 10-a.json and 20-b.json both set max_volume, the value and name from 20-b.json remain.
    for (auto it = accepted.begin(); it != accepted.end(); ++it) {
        out.values[it.key()] = it.value();
        out.sources[it.key()] = name;
    }
    // The file is listed as read even when all of its keys were refused.
    out.files.push_back(name);
    CollectWarnings(name, document, out.warnings);
}

}  // namespace

ManagedFolder ManagedFolder::ForThisMachine() {
    const char* other = std::getenv(kManagedDirVariable);
    // A folder named by the environment also trusts the effective user, so files owned by the
    // running account are accepted there.
    if (other && *other) return {other, ::geteuid()};
    return {kManagedDir, std::nullopt};
}

std::string ManagedSettings::SourcePath(const std::string& key) const {
    auto it = sources.find(key);
    return it == sources.end() ? std::string() : dir + "/" + it->second;
}

bool ManagedSettings::SameAs(const ManagedSettings& other) const {
    // Warnings are left out of the comparison.
    return dir == other.dir && values == other.values && sources == other.sources && files == other.files &&
           problems == other.problems;
}

bool IsManageableKey(const std::string& key) {
    // The hash, the salt and every admin key are manageable, along with the three listed names;
    // any other key is reported.
    if (key == kHashKey || key == kSaltKey || IsAdminKey(key)) return true;
    return std::find_if(std::begin(kOtherManageableKeys), std::end(kOtherManageableKeys),
                        [&](const char* k) { return key == k; }) != std::end(kOtherManageableKeys);
}

ManagedSettings MergeManaged(const std::vector<ManagedFile>& files) {
    ManagedSettings out;
    const json defaults = Defaults();
    for (const ManagedFile& file : files) {
        if (!file.text) {
            out.problems.push_back({file.name, "", "ignored: " + file.refusal});
            continue;
        }
        // Parsing without exceptions yields a discarded value on bad JSON; ParseError then
        // reparses only to obtain the message.
        json document = json::parse(*file.text, nullptr, false);
        if (document.is_discarded()) {
            out.problems.push_back({file.name, "", "ignored: not valid JSON: " + ParseError(*file.text)});
            continue;
        }
        if (!document.is_object()) {
            out.problems.push_back({file.name, "", "ignored: not a JSON object"});
            continue;
        }
        MergeOne(file.name, document, defaults, out);
    }
    return out;
}

std::vector<ManagedFile> ReadManagedFolder(const ManagedFolder& folder) {
    std::vector<ManagedFile> files;
    // A folder that is missing or cannot be opened yields no files and therefore no problems.
    int dirFd = ::open(folder.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return files;
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) {
        ::close(dirFd);
        return files;
    }
    // Whoever may write the folder may replace any file in it.
    if (std::string unsafe = UnsafeOwnership(st, folder); !unsafe.empty()) {
        ::close(dirFd);
        // One nameless refusal stands for every file, and DescribeProblem prints it as "managed
        // folder".
        files.push_back({"", std::nullopt, unsafe});
        return files;
    }
    // The listing is given a duplicate descriptor because closedir closes the one it receives,
    // while dirFd must stay open for openat.
    DIR* listing = ::fdopendir(::dup(dirFd));
    std::vector<std::string> names;
    if (listing) {
        // Only names ending in .json with at least one character before the suffix are kept. The
        // length test also keeps compare within the name.
        while (struct dirent* entry = ::readdir(listing)) {
            std::string name = entry->d_name;
            // Hidden names are editors' and copying tools' files still being written.
            if (name.empty() || name[0] == '.' || name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0)
                continue;
            names.push_back(std::move(name));
        }
        ::closedir(listing);
    }
    // Names sort byte by byte, not numerically: 10-a.json merges before 9-b.json, so 9-b.json wins
    // any key both files set.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back(ReadOne(dirFd, name, folder));
    ::close(dirFd);
    return files;
}

ManagedSettings LoadManaged(const ManagedFolder& folder) {
    // MergeManaged leaves dir empty; setting it here lets SourcePath and the status name the
    // folder.
    ManagedSettings managed = MergeManaged(ReadManagedFolder(folder));
    managed.dir = folder.dir;
    return managed;
}

void LayManagedOver(json& document, const ManagedSettings& managed) {
    if (!document.is_object()) return;
    for (auto it = managed.values.begin(); it != managed.values.end(); ++it) document[it.key()] = it.value();
}

std::string DescribeProblem(const ManagedProblem& problem) {
    // An empty file name marks the whole-folder refusal, and an empty key marks a problem with the
    // whole file.
    std::string text = problem.file.empty() ? "managed folder" : problem.file;
    if (!problem.key.empty()) text += ": " + problem.key;
    return text + ": " + problem.reason;
}

json ManagedStatusJson(const ManagedSettings& managed) {
    json problems = json::array();
    for (const ManagedProblem& p : managed.problems)
        problems.push_back({{"file", p.file}, {"key", p.key}, {"reason", p.reason}});
    json keys = json::object();
    // sources is an ordered map, so the keys come out sorted by name.
    for (const auto& [key, file] : managed.sources) keys[key] = file;
    return {{"folder", managed.dir}, {"files", managed.files}, {"keys", keys}, {"problems", problems}};
}

}  // namespace settings
