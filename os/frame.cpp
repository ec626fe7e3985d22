#include "os/frame.h"

namespace os {

FrameEdge FrameHit(int width, int height, double x, double y) {
    // Corners are measured from the drawing area's own sides, as the band lies inside it.
    const bool left = x < kFrameBorder + kFrameCorner;
    const bool right = x > width - kFrameBorder - kFrameCorner;
    if (y < kFrameTopBand) return left ? FrameEdge::NorthWest : right ? FrameEdge::NorthEast : FrameEdge::North;
    if (y >= height - kFrameBorder) return left ? FrameEdge::SouthWest : right ? FrameEdge::SouthEast : FrameEdge::South;
    if (x < kFrameBorder) return y >= height - kFrameCorner ? FrameEdge::SouthWest : FrameEdge::West;
    if (x >= width - kFrameBorder) return y >= height - kFrameCorner ? FrameEdge::SouthEast : FrameEdge::East;
    return FrameEdge::Inside;
}

}  // namespace os
