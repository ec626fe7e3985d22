#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/geometry.h"
#include "os/ui_loop.h"
#include "os/window.h"

namespace os {

// A window that belongs to another one: transient for its owner, centred on it.
struct OwnedWindowOptions {
    std::string title;
    int width = 0;
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
    // Above its owner even when the owner covers the screen.
    bool keepAbove = false;
};

// The desktop and operating-system seam: the UI loop, top-level windows and the
// desktop's facts. One per process, made on the UI thread.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual UiLoop& Loop() = 0;
    // The monitor's area less panels and docks.
    virtual Rect WorkArea() = 0;
    // Null when the window cannot be made.
    virtual std::unique_ptr<Window> CreateTopLevel(const std::string& title, WindowDelegate* delegate) = 0;
    // Shown at once, centred on `owner` by CentredOn; null when it cannot be made.
    virtual std::unique_ptr<Window> CreateOwnedWindow(Window& owner, const OwnedWindowOptions& options,
                                                      WindowDelegate* delegate) = 0;
    // A folder chooser modal to `parent`; `chosen` runs once on the UI thread with the
    // folder's path, or "" when cancelled or failed.
    virtual void ChooseFolder(Window& parent, const std::string& title,
                              std::function<void(const std::string& path)> chosen) = 0;
    // A modal error alert over `parent` (may be null) with one button, or Yes and No when
    // `yesNo`; `answered` runs once on the UI thread with whether Yes was chosen.
    virtual void ShowAlert(Window* parent, const std::string& title, const std::string& text, bool yesNo,
                           std::function<void(bool yes)> answered) = 0;
    // Hands a URI (a web address, a file:// path, an app link) to the desktop's handler
    // for it; 0 when handed over, else the failure's code.
    virtual uint32_t OpenUri(const std::string& uri) = 0;
    // Empties the clipboard and the primary selection, whoever put text there.
    virtual void ClearClipboards() = 0;

    // The last-input clock: milliseconds that wrap at 32 bits, so only differences of two
    // readings mean anything. Now, and when a key or the pointer was last used anywhere on
    // the display (absent when that cannot be told).
    virtual uint32_t TickCount() = 0;
    virtual std::optional<uint32_t> LastInputTick() = 0;
};

}  // namespace os
