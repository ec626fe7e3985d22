#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace app {

// The file in the instance folder whose time the UI loop renews while it turns. The kiosk
// session ends a browser whose file stays unchanged too long; the folder is private to
// the account, so nobody else can keep a hung browser looking alive.
inline constexpr const char* kHeartbeatFile = "heartbeat";
// Far below the session's limit, so a loop held up by a heavy page for a few seconds
// still beats well within it.
inline constexpr unsigned kHeartbeatPeriodMs = 2000;

// The notify socket a service manager gave this process ($NOTIFY_SOCKET, as systemd does for
// a unit with WatchdogSec=), taken out of the environment so that no child (the engine's
// processes) inherits a way to keep a hung browser looking alive. Call it before any thread
// starts; empty when there is none.
std::string TakeNotifySocket();

class Heartbeat {
public:
    Heartbeat() = default;
    ~Heartbeat();
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    // Opens <dir>/heartbeat, making it when missing, and beats once. False when it cannot
    // (a link or something not ours there); Beat then does nothing.
    bool Open(const std::string& dir);
    // Each beat from now on also tells the service manager's watchdog ("WATCHDOG=1") at the
    // socket (a path, or "@name" in the abstract namespace), and beats once. False when the
    // address cannot be one.
    bool NotifyTo(const std::string& socketPath);
    // Renews the file's time. Call it from the UI thread only: a beat from anywhere else
    // would keep a hung browser looking alive.
    void Beat() const;

private:
    int fd_ = -1;
    int notifyFd_ = -1;
    sockaddr_un notifyAddress_{};
    socklen_t notifyLength_ = 0;
};

}  // namespace app
