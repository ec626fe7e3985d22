/*
 * Finds the WebKit web processes that descend from a given process by scanning /proc. ReadProcess
 * takes each process's name, parent and start time from its stat file, and WebProcessesOf walks
 * parent links upward from every matching process.
 */
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    unsigned long long started = 0;
    std::string name;
};

// Returns a zero pid and an empty name when the stat file can't be read or holds no parenthesised
// name. The name runs from the first '(' to the last ')', because a name may itself contain
// parentheses or spaces.
inline ProcessInfo ReadProcess(pid_t pid) {
    ProcessInfo info;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return info;
    info.pid = pid;
    info.name = text.substr(open + 1, close - open - 1);
    // After the name: state, parent, then 18 more fields up to the start time.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    for (int i = 1; rest >> field; ++i) {
        if (i == 2) info.parent = std::atoi(field.c_str());
        if (i == 20) {
            info.started = std::strtoull(field.c_str(), nullptr, 10);
            break;
        }
    }
    return info;
}

// The browser's web processes, oldest first (the sandbox puts launchers between).
inline std::vector<pid_t> WebProcessesOf(pid_t browser) {
    std::vector<ProcessInfo> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return {};
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        ProcessInfo info = ReadProcess(pid);
        // Process names in stat are cut to 15 characters, which is why the prefix is shortened.
        if (info.name.rfind("WebKitWebProces", 0) != 0) continue;
        // The walk ends at pid 1, or when a parent can't be read, since that gives parent 0.
        for (pid_t up = info.parent; up > 1; up = ReadProcess(up).parent) {
            if (up == browser) {
                found.push_back(info);
                break;
            }
        }
    }
    ::closedir(proc);
    // Start times count clock ticks since boot, so the process started earliest comes first.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.started < b.started; });
    std::vector<pid_t> pids;
    for (const auto& info : found) pids.push_back(info.pid);
    return pids;
}

}  // namespace e2e
