#include "os/frame.h"

#include <gtest/gtest.h>

namespace os {
namespace {

struct HitCase {
    const char* name;
    double x, y;
    FrameEdge edge;
};

class FrameHitTest : public ::testing::TestWithParam<HitCase> {};

// A window of 808 × 604: a drawing area of 800 × 600 with 4-pixel borders beside and below.
TEST_P(FrameHitTest, PressStartsTheResizeOfItsEdge) {
    EXPECT_EQ(FrameHit(808, 604, GetParam().x, GetParam().y), GetParam().edge);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameHitTest,
    ::testing::Values(HitCase{"TopBandMiddle", 400, 0, FrameEdge::North},
                      HitCase{"TopBandLastRow", 400, 3, FrameEdge::North},
                      HitCase{"BelowTheBandIsTheDrawingArea", 400, 4, FrameEdge::Inside},
                      HitCase{"FirstTwelveOfTheAreaAreTheTopLeftCorner", 15, 2, FrameEdge::NorthWest},
                      HitCase{"TheThirteenthIsTheTopEdge", 16, 2, FrameEdge::North},
                      HitCase{"LastTwelveOfTheAreaAreTheTopRightCorner", 793, 2, FrameEdge::NorthEast},
                      HitCase{"BeforeThemIsTheTopEdge", 792, 2, FrameEdge::North},
                      HitCase{"LeftBorder", 2, 300, FrameEdge::West},
                      HitCase{"RightBorder", 805, 300, FrameEdge::East},
                      HitCase{"BottomBorder", 400, 602, FrameEdge::South},
                      HitCase{"BottomLeftCorner", 2, 598, FrameEdge::SouthWest},
                      HitCase{"BottomRightCorner", 800, 603, FrameEdge::SouthEast},
                      HitCase{"InsideNearTheLeftBorder", 4, 300, FrameEdge::Inside},
                      HitCase{"InsideNearTheBottom", 400, 599, FrameEdge::Inside}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace os
