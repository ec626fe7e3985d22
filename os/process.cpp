/*
 * Starts programs with fork and exec, and waits for or reaps them. StartProcess builds the
 * argument and environment arrays before forking, so the child only uses pointers that already
 * exist. It passes the child close-on-exec pipes for output and for reporting an exec failure,
 * then reads the report pipe until the exec closes it or an errno arrives. The child runs in a
 * process group or session of its own, which lets WaitWithLimit kill the whole group. Each wait
 * function retries when EINTR interrupts it.
 */
#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "app/threads.h"

extern char** environ;

namespace os {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

constexpr std::string_view kProxySuffix = "_proxy";

// The suffix test ignores ASCII case: "HTTPS_PROXY" and "no_proxy" match. A name shorter than
// "_proxy", such as "proxy", fails the size check.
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

std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
    const std::vector<std::string>& extra = options.extraEnvironment;
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        // An entry without '=' takes its whole text as the name, because find returns npos.
        std::string name = text.substr(0, text.find('='));
        if (options.withoutProxyVariables && IsProxyVariable(name)) continue;
        bool replaced = false;
        // The comparison includes the '=', so an extra "PATH=..." replaces our PATH but
        // "PATHX=..." does not. The extras are appended afterwards in their own order, even proxy
        // variables when withoutProxyVariables is set.
        for (const std::string& e : extra) replaced = replaced || e.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) result.push_back(std::move(text));
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// The pointers point into the strings, so those strings must not change or be destroyed before the
// exec. The trailing nullptr ends the array, as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A child killed or stopped by a signal counts as exit code 1.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1; }

// Only async-signal-safe calls between fork and exec: the browser has many threads.
[[noreturn]] void RunChild(const ProcessOptions& options, char* const* argv, char* const* envp, int output,
                           int report) {
    // setpgid(0, 0) makes the child lead a group whose id is its own pid, which is what kill(-pid)
    // in WaitWithLimit relies on.
    if (options.ownSession) ::setsid();
    else ::setpgid(0, 0);
    // Ignored signal dispositions and the blocked-signal mask survive exec, so they are reset here
    // to avoid passing ours on to the new program.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : {SIGPIPE, SIGTERM, SIGINT}) ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Without capture the output goes to /dev/null. The dup2 copies do not carry O_CLOEXEC, so
    // standard output and error stay open across the exec.
    int sink = output >= 0 ? output : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    bool ready = sink >= 0 && ::dup2(sink, STDOUT_FILENO) >= 0 && ::dup2(sink, STDERR_FILENO) >= 0;
    if (ready && !options.workingDirectory.empty()) ready = ::chdir(options.workingDirectory.c_str()) == 0;
    if (ready) {
        if (options.program >= 0) {
            // A script's interpreter reads the script back through /dev/fd, so the
            // descriptor must stay open across the exec.
            ::fcntl(options.program, F_SETFD, 0);
            ::fexecve(options.program, argv, envp);
        } else {
            ::execve(argv[0], argv, envp);
        }
    }
    // Reached only when a step failed or the exec returned. errno goes down the report pipe and
    // the child exits with 127.
    int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

std::optional<Process> StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty()) return std::nullopt;
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> envPointers = Pointers(environment);

    // Close-on-exec: other children started meanwhile must not hold our pipes open, and a
    // successful exec closes the report pipe, which is how we know it succeeded.
    int output[2] = {-1, -1};
    // Without capture, output stays {-1, -1} and the child opens /dev/null instead.
    if (options.captureOutput && ::pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (options.captureOutput) {
            ::close(output[0]);
            ::close(output[1]);
        }
        return std::nullopt;
    }
    pid_t pid = ::fork();
    // The child never returns from RunChild; the parent closes its copy of the write end so that
    // only the child's copy can keep the pipe open.
    if (pid == 0) RunChild(options, argPointers.data(), envPointers.data(), output[1], report[1]);
    ::close(report[1]);
    if (options.captureOutput) ::close(output[1]);
    int error = 0;
    ssize_t n = -1;
    if (pid > 0) {
        // read returns 0 once every write end is closed, which means the exec succeeded, and
        // returns the errno's bytes when the child reports a failure.
        do n = ::read(report[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
    }
    ::close(report[0]);
    // Any bytes read mean the exec failed. The child then exits with 127 and is reaped here, so it
    // does not stay a zombie.
    if (pid < 0 || n != 0) {
        if (pid > 0) Reap(pid);
        if (options.captureOutput) ::close(output[0]);
        return std::nullopt;
    }
    return Process{pid, options.captureOutput ? output[0] : -1};
}

void WaitForExit(pid_t pid) {
    siginfo_t info;
    // WNOWAIT leaves the child unreaped, so its pid cannot be reused before Reap.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

int Reap(pid_t pid) {
    int status = 0;
    pid_t done;
    do done = ::waitpid(pid, &status, 0);
    while (done < 0 && errno == EINTR);
    // If waitpid fails, for example on a pid that is not our child or was already reaped, the
    // result is 1.
    return done == pid ? ExitCode(status) : 1;
}

void ReapLater(pid_t pid) {
    // Without a thread the child stays a zombie until this process ends, which is better
    // than ending it.
    (void)app::StartDetached([pid] { Reap(pid); });
}

std::optional<int> WaitWithLimit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return ExitCode(status);
        // Any waitpid error other than EINTR ends the wait with 1, without killing anything.
        if (done < 0 && errno != EINTR) return 1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPollInterval);
    }
    ::kill(-pid, SIGKILL);
    Reap(pid);
    return std::nullopt;
}

}  // namespace os
