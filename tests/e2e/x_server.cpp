#include "tests/e2e/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

extern char** environ;

namespace e2e {

XServer::XServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], 5);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "5", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

XServer::~XServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

void UseForEngine(const XServer& server) {
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("GSK_RENDERER", "cairo", 1);
    ::setenv("GTK_A11Y", "none", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
}

bool Screenshot::Has(int x, int y, unsigned hex, int tolerance) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
    const int want[3] = {int(hex >> 16) & 0xff, int(hex >> 8) & 0xff, int(hex) & 0xff};
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(p[i]) - want[i]) > tolerance) return false;
    return true;
}

bool Screenshot::RowHas(int y, int x0, int x1, unsigned hex, int tolerance) const {
    for (int x = x0; x <= x1; ++x)
        if (Has(x, y, hex, tolerance)) return true;
    return false;
}

Screenshot TakeScreenshot(const std::string& display, int width, int height) {
    char name[] = "/tmp/vandrel-shot-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) return {};
    ::close(fd);
    std::string command = "import -display " + display + " -window root -depth 8 rgb:" + name + " 2>/dev/null";
    Screenshot shot;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(name, std::ios::binary);
        shot.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (shot.rgb.size() == size_t(width) * height * 3) {
            shot.width = width;
            shot.height = height;
        } else {
            shot.rgb.clear();
        }
    }
    ::unlink(name);
    return shot;
}

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& outputFile) {
    std::vector<std::string> envText;
    for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool Process::Running() {
    if (pid_ <= 0 || reaped_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

int Process::WaitExit(std::chrono::milliseconds limit) {
    if (!WaitFor([this] { return !Running(); }, limit)) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void Process::Signal(int signal) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

namespace {

pid_t ParentOf(pid_t pid) {
    const std::string text = ReadProcFile(pid, "stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    char state;
    int parent = 0;
    return std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

}  // namespace

std::vector<pid_t> ProcessTree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid > 0) all.emplace_back(pid, ParentOf(pid));
        }
        ::closedir(proc);
    }
    std::set<pid_t> tree = {root};
    // A child can come before its parent in /proc: repeat until nothing is added.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : all)
            if (!tree.count(pid) && tree.count(parent)) grew = tree.insert(pid).second;
    }
    return {tree.begin(), tree.end()};
}

std::string ProcessName(pid_t pid) {
    const std::string text = ReadProcFile(pid, "comm");
    return text.substr(0, text.find('\n'));
}

std::string ReadProcFile(pid_t pid, const std::string& name) {
    // Plain reads: a process that ends while it is read fails the read (ESRCH), which a
    // stream would throw.
    std::string text;
    if (std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/" + name).c_str(), "r")) {
        char piece[4096];
        size_t got;
        while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
        std::fclose(file);
    }
    return text;
}

}  // namespace e2e
