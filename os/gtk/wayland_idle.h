#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace os::gtk {

// The seat's last input as the Wayland compositor tells it through its idle notifications
// (ext-idle-notify-v1), where it offers them.
class WaylandIdleWatch {
public:
    virtual ~WaylandIdleWatch() = default;
    // Absent until the compositor has been heard to offer the notifications, and for good
    // when it does not.
    virtual std::optional<uint32_t> LastInputTick(uint32_t now) = 0;
};

// Null on a display that is not Wayland. `tick` is the desktop's millisecond clock.
std::unique_ptr<WaylandIdleWatch> WatchWaylandIdle(GdkDisplay* display, std::function<uint32_t()> tick);

}  // namespace os::gtk
