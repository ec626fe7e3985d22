#pragma once

namespace os {

// The resize frame of an undecorated window: borders outside the drawing area on the
// sides and at the bottom, and a band inside it at the top, whose ends are corners.
inline constexpr int kFrameBorder = 4;
inline constexpr int kFrameTopBand = 4;
inline constexpr int kFrameCorner = 12;
inline constexpr int kMinWindowWidth = 640;
inline constexpr int kMinWindowHeight = 420;

enum class FrameEdge { Inside, North, NorthEast, East, SouthEast, South, SouthWest, West, NorthWest };

// The edge a press at (x, y), in the coordinates of a window `width` × `height` whose
// frame is on, resizes from; Inside within the drawing area below the band.
FrameEdge FrameHit(int width, int height, double x, double y);

}  // namespace os
