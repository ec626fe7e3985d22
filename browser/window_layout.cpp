#include "browser/window_layout.h"

#include <algorithm>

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
    if (!settings.is_object()) return fallback;
    auto theme = settings.find("theme");
    if (theme == settings.end() || !theme->is_object()) return fallback;
    auto value = theme->find("titlebar_bg");
    if (value == theme->end() || !value->is_string()) return fallback;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.size() != 7) return fallback;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = hex(text[1 + i]);
        if (digits[i] < 0) return fallback;
    }
    return Rgb{uint8_t(digits[0] * 16 + digits[1]), uint8_t(digits[2] * 16 + digits[3]),
               uint8_t(digits[4] * 16 + digits[5])};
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
