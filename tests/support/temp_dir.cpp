#include "tests/support/temp_dir.h"

#include "app/crypto.h"
#include "app/files.h"
#include "app/folders.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// As the browser's main does: tests start detached workers too.
[[maybe_unused]] const bool kCryptoKept = (app::KeepCryptoForDetachedThreads(), true);

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vandrel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

void UseFoldersIn(const TempDir& dir) {
    app::FolderBases bases;
    bases.machineData = dir / "var-lib";
    bases.userData = dir / "user";
    bases.home = dir.path();
    app::CreateDirectories(bases.machineData);
    app::SetFolderBasesForTesting(bases);
    // The managed settings too: never the machine's, and absent until a test makes them.
    ::setenv("VANDREL_MANAGED_DIR", (dir / "managed").c_str(), 1);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::error_code ignored;
    while (!(std::filesystem::exists(path, ignored) && std::filesystem::file_size(path, ignored) > 0)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace testing_support
