#pragma once

namespace os {

// Edges in pixels, as the window and the engine views are placed.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// A width × height rectangle centred on `owner`; an offset below 1 counts as 0, so a
// smaller owner keeps it at the owner's top-left corner.
inline Rect CentredOn(const Rect& owner, int width, int height) {
    int dx = (owner.Width() - width) / 2;
    int dy = (owner.Height() - height) / 2;
    if (dx < 1) dx = 0;
    if (dy < 1) dy = 0;
    return Rect{owner.left + dx, owner.top + dy, owner.left + dx + width, owner.top + dy + height};
}

}  // namespace os
