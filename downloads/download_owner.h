#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "downloads/tool_paths.h"
#include "policy/compiled_policy.h"
#include "os/ui_loop.h"

namespace downloads {

// What the owning window lends its download manager. The functions are called on the
// UI thread only; the loop is posted to from any thread until the manager is detached.
struct DownloadOwner {
    os::UiLoop* loop = nullptr;  // null: nothing is posted
    std::function<nlohmann::json()> settings;  // a copy of the window's settings
    // The window's compiled content policy; without it the settings are compiled per use.
    std::function<std::shared_ptr<const policy::CompiledPolicy>()> policy;
    std::function<void(const nlohmann::json&)> postToChrome;
    // The desktop: open a file with its program, show a file selected in the file
    // manager, open a folder.
    std::function<void(const std::string&)> openFile;
    std::function<void(const std::string&)> showInFolder;
    std::function<void(const std::string&)> openFolder;
};

// Facts of the process that tests replace.
struct DownloadConfig {
    std::function<uint64_t()> tickMs;  // a monotonic clock in milliseconds
    ToolFolders toolFolders;
    std::string toolsBaseUrl;  // scheme and host of the tools' release downloads
    // The loopback proxy every video download goes through, for the content policy and
    // the speed limit; 0 when it could not start, and video downloads then fail.
    int proxyPort = 0;

    static DownloadConfig ForProcess(int proxyPort);
};

}  // namespace downloads
