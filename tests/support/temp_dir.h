#pragma once

#include <chrono>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points the process's folders into the temporary folder: var-lib stands for the machine's
// data folder (created, writable), user for the per-user one, the folder itself for home,
// and managed for the café's managed settings (not created).
void UseFoldersIn(const TempDir& dir);

void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
// Polls until the file exists with some content, or the limit passes.
bool WaitForFile(const std::string& path, std::chrono::milliseconds limit);

}  // namespace testing_support
