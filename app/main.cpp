#include <string>
#include <vector>

#include "app/crypto.h"
#include "app/entry_point.h"
#include "app/heartbeat.h"
#include "engine/webkit/webkit_backend.h"
#include "os/gtk/gtk_desktop.h"
#include "os/gtk/notice_screen.h"

int main(int argc, char** argv) {
    os::gtk::PrepareProcess();
    const std::string notifySocket = app::TakeNotifySocket();
    app::KeepCryptoForDetachedThreads();
    std::vector<std::string> args(argv + 1, argv + argc);
    app::Platform platform;
    platform.notifySocket = notifySocket;
    platform.makeDesktop = [] { return os::gtk::CreateDesktop(); };
    platform.makeEngine = [] { return engine::webkit::CreateBackend(); };
    platform.showNotice = [](const std::string& text, bool rightToLeft) {
        return os::gtk::RunNoticeScreen(text, rightToLeft);
    };
    return app::RunBrowserProcess(args, platform);
}
