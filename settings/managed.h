#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Managed settings: policy files a café's configuration tools push to every machine. They
// hold settings keys under the settings file's names, types and checks, and hold over the
// settings file: a key they set cannot be changed on the machine.
namespace settings {

inline constexpr const char* kManagedDir = "/etc/vandrel-browser/managed";
// Names another folder, for tests and private runs; its files may then also belong to the
// account the program runs as.
inline constexpr const char* kManagedDirVariable = "VANDREL_MANAGED_DIR";
inline constexpr size_t kMaxManagedFileBytes = 1024 * 1024;

// Where the managed files are read from and whom they may belong to.
struct ManagedFolder {
    std::string dir;
    // Besides root, an owner whose files are accepted; none on a real installation.
    std::optional<uid_t> alsoTrusted;

    // /etc/vandrel-browser/managed, or the folder the environment names.
    static ManagedFolder ForThisMachine();
};

// One file as read from the folder: its name, and its text or why it was not read.
struct ManagedFile {
    std::string name;
    std::optional<std::string> text;
    std::string refusal;  // when text is absent
};

// Something in a managed file that is not in force. `key` is empty when the whole file
// is ignored.
struct ManagedProblem {
    std::string file;
    std::string key;
    std::string reason;

    bool operator==(const ManagedProblem&) const = default;
};

// Site entries that are in force but can never match a site.
struct ManagedWarning {
    std::string file;
    std::string key;
    std::string entry;
    std::string reason;
};

// The merged result of a managed folder.
struct ManagedSettings {
    std::string dir;
    nlohmann::json values = nlohmann::json::object();
    std::map<std::string, std::string> sources;  // key -> the file that set it
    std::vector<std::string> files;              // names of the files that were read
    std::vector<ManagedProblem> problems;
    std::vector<ManagedWarning> warnings;

    bool Manages(const std::string& key) const { return values.contains(key); }
    bool ManagesPassword() const { return Manages("admin_password_hash"); }
    // The full path of the file that sets the key, or empty.
    std::string SourcePath(const std::string& key) const;
    // The same folder, files, values and problems.
    bool SameAs(const ManagedSettings& other) const;
};

// Whether a key may be set in a managed file: the admin panel's keys, the cloud panel's
// address and timings, and the admin password as hash and salt.
[[nodiscard]] bool IsManageableKey(const std::string& key);

// Merges files in the given order (the caller sorts them by name): later files win key by
// key, a value replaces the earlier one whole, and an object is completed from the
// defaults. A file that is not a JSON object is ignored whole; a key of the wrong type or
// one that cannot be managed is left out and reported.
[[nodiscard]] ManagedSettings MergeManaged(const std::vector<ManagedFile>& files);

// The folder's *.json files in name order, each refused when it is not a regular file,
// belongs to anyone but root (or the trusted owner), or may be written by its group or by
// others. A folder that is not root's, or that others may write, refuses them all, as one
// entry with an empty name. A missing folder is empty.
[[nodiscard]] std::vector<ManagedFile> ReadManagedFolder(const ManagedFolder& folder);

[[nodiscard]] ManagedSettings LoadManaged(const ManagedFolder& folder);

// Sets every managed key on the document.
void LayManagedOver(nlohmann::json& document, const ManagedSettings& managed);

// "10-policy.json: max_volume: is not a number" and the like, for logs and tools.
std::string DescribeProblem(const ManagedProblem& problem);

// The managed part of the admin panel's status: folder, files, keys with their files,
// problems.
nlohmann::json ManagedStatusJson(const ManagedSettings& managed);

}  // namespace settings
