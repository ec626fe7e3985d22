#include "downloads/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace downloads {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

constexpr std::string_view kProxySuffix = "_proxy";

bool IsProxyVariable(std::string_view name) {
    if (name.size() < kProxySuffix.size()) return false;
    std::string_view tail = name.substr(name.size() - kProxySuffix.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kProxySuffix[i]) return false;
    }
    return true;
}

std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    const std::vector<std::string>& extra = options.extraEnvironment;
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (options.withoutProxyVariables && IsProxyVariable(name)) continue;
        bool replaced = false;
        for (const std::string& e : extra) replaced = replaced || e.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) result.push_back(std::move(text));
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1; }

}  // namespace

std::optional<Child> StartChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) return std::nullopt;
    int fds[2] = {-1, -1};
    // Close-on-exec: other children started meanwhile must not hold our pipe open.
    if (options.captureOutput && ::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args = argv;
    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> envPointers = Pointers(environment);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (options.captureOutput) ::close(fds[1]);
    if (error != 0) {
        if (options.captureOutput) ::close(fds[0]);
        return std::nullopt;
    }
    return Child{pid, options.captureOutput ? fds[0] : -1};
}

void WaitForExit(pid_t pid) {
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

int Reap(pid_t pid) {
    int status = 0;
    pid_t done;
    do done = ::waitpid(pid, &status, 0);
    while (done < 0 && errno == EINTR);
    return done == pid ? ExitCode(status) : 1;
}

std::optional<int> WaitWithLimit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return ExitCode(status);
        if (done < 0 && errno != EINTR) return 1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPollInterval);
    }
    ::kill(-pid, SIGKILL);
    Reap(pid);
    return std::nullopt;
}

}  // namespace downloads
