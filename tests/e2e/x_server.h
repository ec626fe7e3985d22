#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// A private X server (Xvfb, 1280×800, 24 bits) for one test suite.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Points this process's GTK and WebKit at the server, with the settings under which the
// engine renders quickly and quietly there.
void UseForEngine(const XServer& server);

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // row after row, three bytes a pixel

    bool Has(int x, int y, unsigned rgbHex, int tolerance = 6) const;
    // True when some pixel of row y between x0 and x1 has the colour.
    bool RowHas(int y, int x0, int x1, unsigned rgbHex, int tolerance = 6) const;
};

// The whole screen of the display, read with ImageMagick's import.
Screenshot TakeScreenshot(const std::string& display, int width = 1280, int height = 800);

// A child process with its own environment, standard output and error to a file.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& outputFile);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool Running();
    // The exit code, or -1 when it did not end in time (or died from a signal).
    int WaitExit(std::chrono::milliseconds limit);
    void Signal(int signal);

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

// Polls the condition every 100 ms until it holds or the limit passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// The processes below the root, the root included (the engine's sandbox puts launchers
// between the browser and its web processes), and a process's short name ("comm").
std::vector<pid_t> ProcessTree(pid_t root);
std::string ProcessName(pid_t pid);
// A file of /proc/PID; empty when the process has gone.
std::string ReadProcFile(pid_t pid, const std::string& name);

}  // namespace e2e
