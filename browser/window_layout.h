#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

#include "os/frame.h"
#include "os/geometry.h"

// Where the window and its views go: pure arithmetic on sizes and the theme.
namespace browser {

inline constexpr int kRestoreMaxWidth = 1366;
inline constexpr int kRestoreMaxHeight = 860;
// The band above the chrome view that belongs to the resize border.
inline constexpr int kTopResizeBand = os::kFrameTopBand;
inline constexpr int kDefaultChromeHeight = 84;
inline constexpr int kMinChromeHeight = 40;
inline constexpr int kMaxChromeHeight = 900;

// min(work area, 1366 × 860), centred in the work area by integer halves.
os::Rect RestoreRect(const os::Rect& workArea);

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};
// The settings' theme "titlebar_bg" when it is one character and six hexadecimal digits,
// else #35363a.
Rgb TitlebarColour(const nlohmann::json& settings);

// The chrome page's height request held to 40 … 900.
int ClampChromeHeight(int64_t requested);

struct ViewBounds {
    os::Rect chrome;
    bool chromeVisible;
    os::Rect tabs;
};
// The chrome view while it shows the way out of a page's full screen: a band centred at
// the top of the screen.
inline constexpr int kFullscreenNoticeWidth = 560;
inline constexpr int kFullscreenNoticeHeight = 52;
inline constexpr int kFullscreenNoticeTop = 24;
os::Rect FullscreenNoticeBounds(int screenWidth);

ViewBounds ComputeLayout(int width, int height, int chromeHeight, bool zoomedOrKiosk, bool contentFullscreen);

}  // namespace browser
