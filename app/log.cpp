#include "app/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "app/folders.h"

namespace app {
namespace {

std::mutex& LogLock() {
    // Never destroyed: a detached worker may still log while the process ends.
    static auto* lock = new std::mutex;
    return *lock;
}

}  // namespace

std::string FormatLogLine(const std::tm& t, std::string_view message) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d  ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string line = stamp;
    // The message is a C string to the writer: it ends at its first NUL.
    line.append(message.substr(0, message.find('\0')));
    line.append("\r\n");
    return line;
}

void AppendLogLine(const std::string& path, std::string_view message) {
    std::lock_guard<std::mutex> lock(LogLock());
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > kLogSizeLimit) ::unlink(path.c_str());
    std::FILE* file = std::fopen(path.c_str(), "abe");
    if (!file) return;
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::string line = FormatLogLine(local, message);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

void Log(std::string_view message) { AppendLogLine(DataDir() + "/browser.log", message); }

}  // namespace app
