#include "browser/window_layout.h"

#include <algorithm>

#include "settings/read.h"

namespace browser {

os::Rect RestoreRect(const os::Rect& work) {
    const int width = std::min(work.Width(), kRestoreMaxWidth);
    const int height = std::min(work.Height(), kRestoreMaxHeight);
    const int left = work.left + (work.Width() - width) / 2;
    const int top = work.top + (work.Height() - height) / 2;
    return os::Rect{left, top, left + width, top + height};
}

os::Rect FullscreenNoticeBounds(int screenWidth) {
    const int width = std::clamp(screenWidth, 0, kFullscreenNoticeWidth);
    const int left = (std::max(screenWidth, 0) - width) / 2;
    return os::Rect{left, kFullscreenNoticeTop, left + width, kFullscreenNoticeTop + kFullscreenNoticeHeight};
}

Rgb TitlebarColour(const nlohmann::json& settings) {
    const Rgb fallback{0x35, 0x36, 0x3a};
    const settings::ThemeColour read = settings::ReadThemeColour(settings, "titlebar_bg", {});
    return read.whole ? Rgb{read.red, read.green, read.blue} : fallback;
}

int ClampChromeHeight(int64_t requested) {
    return static_cast<int>(std::clamp<int64_t>(requested, kMinChromeHeight, kMaxChromeHeight));
}

ViewBounds ComputeLayout(int width, int height, int chromeHeight, bool zoomedOrKiosk, bool contentFullscreen) {
    const int top = zoomedOrKiosk || contentFullscreen ? 0 : kTopResizeBand;
    ViewBounds bounds;
    bounds.chromeVisible = !contentFullscreen;
    bounds.chrome = os::Rect{0, top, width, std::min(top + chromeHeight, height)};
    const int tabsTop = contentFullscreen ? 0 : top + chromeHeight;
    bounds.tabs = os::Rect{0, std::min(tabsTop, height), width, height};
    return bounds;
}

}  // namespace browser
