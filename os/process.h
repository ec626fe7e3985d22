#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Child processes: the one way our programs start another program.
namespace os {

struct ProcessOptions {
    std::string workingDirectory;  // empty: ours
    std::vector<std::string> extraEnvironment;  // "NAME=value", over our own environment
    // Leaves out of our environment every variable whose name ends in "_proxy" in any
    // case (http_proxy, HTTPS_PROXY, all_proxy, no_proxy...), as programs read them.
    bool withoutProxyVariables = false;
    bool captureOutput = false;  // standard output and error into one pipe; else /dev/null
    // A session of its own instead of a process group: the child outlives us (an installer
    // that replaces the running browser).
    bool ownSession = false;
    // Runs this open file instead of the file named by argv[0] (which stays the name the
    // child sees), so what runs is exactly what was checked, whatever the path holds now.
    int program = -1;
};

// The child leads a process group (or session) of its own, so that ending the group also
// ends what the child started (the downloader starts the converter).
struct Process {
    pid_t pid = -1;
    int output = -1;  // the read end when captured, else -1; the caller closes it
};

// Absent when the program cannot be started, a failed exec included.
[[nodiscard]] std::optional<Process> StartProcess(const std::vector<std::string>& argv,
                                                  const ProcessOptions& options);

// Blocks until the child has exited but leaves it unreaped, so its id (and its group's)
// stays ours until Reap.
void WaitForExit(pid_t pid);
// The exit code; 1 when the child did not exit normally.
int Reap(pid_t pid);
// Reaps the child on a thread of its own when it ends, so it never lingers as a zombie.
void ReapLater(pid_t pid);

// The exit code, or absent when the limit passed first; the group is then killed and reaped.
std::optional<int> WaitWithLimit(pid_t pid, std::chrono::milliseconds limit);

}  // namespace os
