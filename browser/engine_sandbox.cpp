#include "browser/engine_sandbox.h"

#include <unistd.h>

#include <chrono>

#include "os/process.h"

namespace browser {
namespace {

constexpr auto kProbeLimit = std::chrono::seconds(5);
constexpr size_t kMaxReason = 200;

}  // namespace

std::string EngineSandboxFault(const std::string& helper) {
    if (::access(helper.c_str(), X_OK) != 0) return "";
    os::ProcessOptions options;
    options.captureOutput = true;
    // The same first steps as the engine's own use: a new mount namespace over the root.
    std::optional<os::Process> child =
        os::StartProcess({helper, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid",
                               "--die-with-parent", "true"},
                              options);
    if (!child) return helper + " cannot be started";
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = ::read(child->output, buffer, sizeof buffer)) > 0 && output.size() < 4096;)
        output.append(buffer, static_cast<size_t>(n));
    ::close(child->output);
    std::optional<int> code = os::WaitWithLimit(child->pid, kProbeLimit);
    if (code && *code == 0) return "";
    std::string reason = output.substr(0, output.find('\n'));
    if (reason.size() > kMaxReason) reason.resize(kMaxReason);
    if (reason.empty()) reason = code ? helper + " exit code " + std::to_string(*code) : helper + " did not finish";
    return reason;
}

}  // namespace browser
