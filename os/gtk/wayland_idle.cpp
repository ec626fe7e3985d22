/*
 * Reports the seat's last input on Wayland from the compositor's ext-idle-notify-v1 events.
 * Creating a Watch requests the registry on GDK's own connection. When the registry announces the
 * idle notifier, OnGlobal binds it and asks to be told after kQuietMs of quiet on the default
 * seat. The idled and resumed events feed an IdleClock stamped with the caller's tick, and
 * LastInputTick answers from that clock once the notification exists.
 */
#include "os/gtk/wayland_idle.h"

#include <gdk/wayland/gdkwayland.h>
#include <wayland-client.h>

#include <cstring>
#include <utility>

#include "ext-idle-notify-v1-client-protocol.h"
#include "os/idle_clock.h"

namespace os::gtk {
namespace {

// Short enough that the idle reset, counted in minutes, is not measurably late.
constexpr uint32_t kQuietMs = 1000;

class Watch : public WaylandIdleWatch {
public:
    // The display reference is taken here and released in the destructor, so the connection and
    // seat that the proxies use stay alive as long as the watch.
    Watch(GdkDisplay* display, std::function<uint32_t()> tick) : display_(display), tick_(std::move(tick)) {
        g_object_ref(display_);
        // On GDK's own queue: the answers arrive as GDK reads the connection, on this thread.
        registry_ = wl_display_get_registry(gdk_wayland_display_get_wl_display(display_));
        // libwayland keeps a pointer to the listener table, so it is static and outlives every
        // proxy.
        static const wl_registry_listener kRegistry = {&OnGlobal, &OnGlobalRemove};
        wl_registry_add_listener(registry_, &kRegistry, this);
    }

    ~Watch() override {
        // Objects are torn down in reverse order of creation: notification, notifier, registry,
        // then the display reference.
        if (notification_) ext_idle_notification_v1_destroy(notification_);
        if (notifier_) ext_idle_notifier_v1_destroy(notifier_);
        wl_registry_destroy(registry_);
        g_object_unref(display_);
    }

    std::optional<uint32_t> LastInputTick(uint32_t now) override {
        // Until the notifier is bound, or for good if the compositor never announces it, callers
        // get nothing and must ask elsewhere.
        if (!notification_) return std::nullopt;
        return clock_.LastInput(now);
    }

private:
    static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* self = static_cast<Watch*>(data);
        // Only the first notifier global is bound; a second announcement of it, and every other
        // interface, is ignored.
        if (self->notifier_ || std::strcmp(interface, ext_idle_notifier_v1_interface.name) != 0) return;
        GdkSeat* seat = gdk_display_get_default_seat(self->display_);
        wl_seat* wlSeat = seat ? gdk_wayland_seat_get_wl_seat(seat) : nullptr;
        // With no Wayland seat nothing is bound and notifier_ stays null, so a later announcement
        // of the notifier can try again.
        if (!wlSeat) return;
        self->notifier_ =
            static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
        self->notification_ = ext_idle_notifier_v1_get_idle_notification(self->notifier_, kQuietMs, wlSeat);
        static const ext_idle_notification_v1_listener kNotification = {&OnIdled, &OnResumed};
        ext_idle_notification_v1_add_listener(self->notification_, &kNotification, self);
        // From here until the first notice, someone is taken to be there.
        self->clock_.OnResumed(self->tick_());
    }

    // Removal of a global is ignored; objects already made stay in use until the destructor.
    static void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

    static void OnIdled(void* data, ext_idle_notification_v1*) {
        auto* self = static_cast<Watch*>(data);
        // IdleClock ignores a repeated idle notice and dates the last input kQuietMs before now.
        // For example, an idle notice at tick 61000 puts the last input at 60000.
        self->clock_.OnIdled(self->tick_());
    }

    static void OnResumed(void* data, ext_idle_notification_v1*) {
        auto* self = static_cast<Watch*>(data);
        self->clock_.OnResumed(self->tick_());
    }

    GdkDisplay* display_;
    std::function<uint32_t()> tick_;
    wl_registry* registry_ = nullptr;
    ext_idle_notifier_v1* notifier_ = nullptr;
    ext_idle_notification_v1* notification_ = nullptr;
    IdleClock clock_{kQuietMs};
};

}  // namespace

std::unique_ptr<WaylandIdleWatch> WatchWaylandIdle(GdkDisplay* display, std::function<uint32_t()> tick) {
    // On X11 or any other backend, and for a null display, the caller gets null.
    if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
    return std::make_unique<Watch>(display, std::move(tick));
}

}  // namespace os::gtk
