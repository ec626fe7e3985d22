// The desktop's last-input time on a Wayland display, against a small real Wayland server
// of the test's own that offers (or not) the idle notifications and sends them on demand.
#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <wayland-server.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ext-idle-notify-v1-server-protocol.h"
#include "os/gtk/gtk_desktop.h"
#include "tests/support/temp_dir.h"
#include "xdg-shell-server-protocol.h"

namespace os::gtk {
namespace {

using namespace std::chrono_literals;

// Every request a client makes of the server's objects is accepted and does nothing; the
// objects it asks to be made are made, and "destroy" or "release" ends one.
int AcceptAnything(const void*, void* target, uint32_t opcode, const wl_message* message, wl_argument* args);

void MakeStub(wl_client* client, const wl_interface* interface, int version, uint32_t id) {
    wl_resource* resource = wl_resource_create(client, interface, version, id);
    if (resource) wl_resource_set_dispatcher(resource, &AcceptAnything, nullptr, nullptr, nullptr);
}

int AcceptAnything(const void*, void* target, uint32_t, const wl_message* message, wl_argument* args) {
    auto* resource = static_cast<wl_resource*>(target);
    int argument = 0;
    for (const char* sign = message->signature; *sign; ++sign) {
        if (*sign == '?' || (*sign >= '0' && *sign <= '9')) continue;
        if (*sign == 'n' && message->types[argument])
            MakeStub(wl_resource_get_client(resource), message->types[argument], wl_resource_get_version(resource),
                     args[argument].n);
        ++argument;
    }
    if (std::strcmp(message->name, "destroy") == 0 || std::strcmp(message->name, "release") == 0)
        wl_resource_destroy(resource);
    return 0;
}

// A compositor with what GDK needs to open a display, run on a thread of its own.
class TinyCompositor {
public:
    explicit TinyCompositor(bool offerIdleNotifications) {
        display_ = wl_display_create();
        const char* socket = wl_display_add_socket_auto(display_);
        if (socket) socket_ = socket;
        wl_display_init_shm(display_);
        wl_global_create(display_, &wl_compositor_interface, 4, this, &BindStub<&wl_compositor_interface>);
        wl_global_create(display_, &xdg_wm_base_interface, 1, this, &BindStub<&xdg_wm_base_interface>);
        // GDK takes its seat only once the compositor offers clipboards too.
        wl_global_create(display_, &wl_data_device_manager_interface, 3, this,
                         &BindStub<&wl_data_device_manager_interface>);
        wl_global_create(display_, &wl_seat_interface, 5, this, &BindSeat);
        if (offerIdleNotifications) wl_global_create(display_, &ext_idle_notifier_v1_interface, 1, this, &BindNotifier);
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(loop, 20);
                RunTasks();
                wl_display_flush_clients(display_);
            }
        });
    }

    ~TinyCompositor() {
        stop_ = true;
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
    }

    const std::string& socket() const { return socket_; }
    // The quiet time the client asked to be told of; 0 until it asked.
    uint32_t askedQuietMs() const { return askedQuietMs_; }

    void SendIdled() {
        Post([this] {
            if (notification_) ext_idle_notification_v1_send_idled(notification_);
        });
    }
    void SendResumed() {
        Post([this] {
            if (notification_) ext_idle_notification_v1_send_resumed(notification_);
        });
    }

private:
    template <const wl_interface* Interface>
    static void BindStub(wl_client* client, void*, uint32_t version, uint32_t id) {
        MakeStub(client, Interface, static_cast<int>(version), id);
    }

    static void BindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
        wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
        wl_resource_set_dispatcher(seat, &AcceptAnything, nullptr, nullptr, nullptr);
        wl_seat_send_capabilities(seat, 0);
        if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(seat, "seat0");
    }

    static void BindNotifier(wl_client* client, void* data, uint32_t version, uint32_t id) {
        wl_resource* notifier = wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
        wl_resource_set_dispatcher(notifier, &NotifierRequest, data, nullptr, nullptr);
    }

    static int NotifierRequest(const void* data, void* target, uint32_t, const wl_message* message, wl_argument* args) {
        auto* self = static_cast<TinyCompositor*>(const_cast<void*>(data));
        auto* notifier = static_cast<wl_resource*>(target);
        if (std::strcmp(message->name, "destroy") == 0) {
            wl_resource_destroy(notifier);
        } else if (std::strcmp(message->name, "get_idle_notification") == 0) {
            // new_id, timeout, seat
            self->notification_ = wl_resource_create(wl_resource_get_client(notifier),
                                                     &ext_idle_notification_v1_interface,
                                                     wl_resource_get_version(notifier), args[0].n);
            wl_resource_set_dispatcher(self->notification_, &AcceptAnything, nullptr, self, [](wl_resource* gone) {
                static_cast<TinyCompositor*>(wl_resource_get_user_data(gone))->notification_ = nullptr;
            });
            self->askedQuietMs_ = args[1].u;
        }
        return 0;
    }

    void Post(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(tasksLock_);
        tasks_.push_back(std::move(task));
    }

    void RunTasks() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(tasksLock_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
    }

    wl_display* display_ = nullptr;
    std::string socket_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex tasksLock_;
    std::vector<std::function<void()>> tasks_;
    wl_resource* notification_ = nullptr;
    std::atomic<uint32_t> askedQuietMs_{0};
};

// Runs GLib's loop (where GDK reads the display) until the condition holds or time is up.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void Pump(std::chrono::milliseconds time) {
    PumpUntil([] { return false; }, time);
}

class WaylandIdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTK opens its display once a process; CTest runs each case in a process of its own.
        if (gdk_display_get_default())
            GTEST_SKIP() << "GTK already has a display in this process: run this case alone";
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        ::unsetenv("DISPLAY");
        ::setenv("GDK_BACKEND", "wayland", 1);
        ::setenv("GSK_RENDERER", "cairo", 1);
        ::setenv("GTK_A11Y", "none", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
    }

    std::unique_ptr<Desktop> Open(TinyCompositor& compositor) {
        ::setenv("WAYLAND_DISPLAY", compositor.socket().c_str(), 1);
        return CreateDesktop();
    }

    testing_support::TempDir runtime_;
};

TEST_F(WaylandIdleTest, TheCompositorsIdleNoticesGiveTheLastInputTime) {
    TinyCompositor compositor(true);
    ASSERT_FALSE(compositor.socket().empty());
    std::unique_ptr<Desktop> desktop = Open(compositor);
    ASSERT_TRUE(desktop);
    ASSERT_TRUE(GDK_IS_DISPLAY(gdk_display_get_default()));
    ASSERT_TRUE(PumpUntil([&] { return compositor.askedQuietMs() > 0; }, 5s)) << "no idle notification asked for";
    const uint32_t quietMs = compositor.askedQuietMs();

    // Someone is there until the compositor says otherwise.
    Pump(300ms);
    uint32_t now = desktop->TickCount();
    std::optional<uint32_t> last = desktop->LastInputTick();
    ASSERT_TRUE(last);
    EXPECT_LE(now - *last, 50u);

    // Quiet: the last input was the quiet time before the notice, and stays there.
    const uint32_t idledAt = desktop->TickCount();
    compositor.SendIdled();
    ASSERT_TRUE(PumpUntil([&] { return desktop->TickCount() - *desktop->LastInputTick() >= quietMs; }, 5s));
    const uint32_t quietSince = *desktop->LastInputTick();
    EXPECT_LE(idledAt - quietMs - quietSince + 100u, 200u) << "about " << quietMs << " ms before the notice";
    Pump(400ms);
    EXPECT_EQ(*desktop->LastInputTick(), quietSince);

    // Input again: the last input is now.
    compositor.SendResumed();
    ASSERT_TRUE(PumpUntil([&] { return *desktop->LastInputTick() != quietSince; }, 5s));
    now = desktop->TickCount();
    EXPECT_LE(now - *desktop->LastInputTick(), 50u);
}

TEST_F(WaylandIdleTest, WithoutTheNoticesTheLastInputIsWhatTheBrowsersWindowsSaw) {
    TinyCompositor compositor(false);
    ASSERT_FALSE(compositor.socket().empty());
    std::unique_ptr<Desktop> desktop = Open(compositor);
    ASSERT_TRUE(desktop);
    Pump(300ms);
    const std::optional<uint32_t> start = desktop->LastInputTick();
    ASSERT_TRUE(start);
    // No window saw input: the time stays where the desktop began, however long it waits.
    Pump(500ms);
    EXPECT_EQ(desktop->LastInputTick(), start);
    EXPECT_GE(desktop->TickCount() - *start, 500u);
}

}  // namespace
}  // namespace os::gtk
