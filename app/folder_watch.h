#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace app {

// Watches one folder for files written, moved in or out, removed or given another mode.
// The folder may be missing and appear later; its appearing and going count as changes.
// `changed` runs on the watch's own thread, once for a burst of changes, after a short
// quiet spell, so a tool writing several files in a row causes one call. Stopped and
// joined by the destructor; `changed` must not destroy the watch.
class FolderWatch {
public:
    static constexpr std::chrono::milliseconds kQuiet{50};
    // How often a missing folder is looked for.
    static constexpr std::chrono::milliseconds kRetry{500};

    FolderWatch(std::string folder, std::function<void()> changed);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // False when the watch cannot run at all (no inotify, no thread).
    [[nodiscard]] bool Start();

private:
    void Run();

    std::string folder_;
    std::function<void()> changed_;
    int inotify_ = -1;
    int watch_ = -1;  // the first watch; the thread keeps its own from then on
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace app
