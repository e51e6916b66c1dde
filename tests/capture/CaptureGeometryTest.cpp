#include "CaptureGeometry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kavrel {
namespace {

using namespace capture_layout;

TEST(DefaultCaptureFramePlace, CentresThePhotoSizedFrameBelowTheToolbarHeight) {
    // 150 x 210 pixels at 15 twips per pixel.
    const CapturePlace place =
        DefaultCaptureFramePlace(WindowWidth, WindowHeight, 2250.0f, 3150.0f);
    EXPECT_FLOAT_EQ(place.left, 1567.5f);
    EXPECT_FLOAT_EQ(place.top, 637.5f);
}

struct MoveCase {
    const char* name;
    CaptureRect frame;
    float dx;
    float dy;
    float left;
    float top;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class MoveCaptureFrameTest : public testing::TestWithParam<MoveCase> {};

TEST_P(MoveCaptureFrameTest, ClampsToTheViewWithTheInsetPastTheFarEdges) {
    const MoveCase& c = GetParam();
    // The drag starts somewhere on the border; only the difference counts.
    const float startX = 7.5f;
    const float startY = 1200.0f;
    const CapturePlace moved =
        MoveCaptureFrame(c.frame, startX, startY, startX + c.dx, startY + c.dy, pic_Capture);
    EXPECT_FLOAT_EQ(moved.left, c.left);
    EXPECT_FLOAT_EQ(moved.top, c.top);
}

// pic_Capture: 30, 390, 5325 x 4365. A 2250 x 3150 frame fits between left 30 and 3105, top
// 390 and 1605.
constexpr CaptureRect Photo{1567.5f, 637.5f, 2250.0f, 3150.0f};
constexpr CaptureRect Tall{1000.0f, 500.0f, 2250.0f, 5000.0f};
constexpr CaptureRect Wide{100.0f, 500.0f, 6000.0f, 1000.0f};

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveCaptureFrameTest,
    testing::Values(MoveCase{"Inside", Photo, 150.0f, -45.0f, 1717.5f, 592.5f},
                    MoveCase{"PastLeftStopsOnEdge", Photo, -2000.0f, 0.0f, 30.0f, 637.5f},
                    MoveCase{"PastTopStopsOnEdge", Photo, 0.0f, -600.0f, 1567.5f, 390.0f},
                    MoveCase{"PastRightEndsFiveInside", Photo, 2000.0f, 0.0f, 3100.0f, 637.5f},
                    MoveCase{"PastBottomEndsFiveInside", Photo, 0.0f, 2000.0f, 1567.5f, 1600.0f},
                    MoveCase{"OnRightAndBottomLimitStays", Photo, 1537.5f, 967.5f, 3105.0f,
                             1605.0f},
                    MoveCase{"OnLeftAndTopEdgeStays", Photo, -1537.5f, -247.5f, 30.0f, 390.0f},
                    MoveCase{"HalfTwipPastLimit", Photo, 1538.0f, 968.0f, 3100.0f, 1600.0f},
                    // Taller than the view: pulled to the top, then past the bottom limit, so
                    // it ends above the view: 390 + 4365 - 5000 - 5.
                    MoveCase{"TallerThanViewEndsAboveIt", Tall, 0.0f, 0.0f, 1000.0f, -250.0f},
                    MoveCase{"WiderThanViewEndsLeftOfIt", Wide, 0.0f, 0.0f, -650.0f, 500.0f}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST(StillPlace, PutsTheStillWhereThePreviewShowedIt) {
    // The preview starts at the view's inner corner; the still's box lies over the frame.
    const CapturePlace place = StillPlace(30.0f, 390.0f, 30.0f, 1567.5f, 637.5f, 15.0f);
    EXPECT_FLOAT_EQ(place.left, 60.0f - 1582.5f);
    EXPECT_FLOAT_EQ(place.top, 420.0f - 652.5f);
    // Borderless boxes: the view's place minus the frame's.
    const CapturePlace bare = StillPlace(30.0f, 390.0f, 0.0f, 1567.5f, 637.5f, 0.0f);
    EXPECT_FLOAT_EQ(bare.left, -1537.5f);
    EXPECT_FLOAT_EQ(bare.top, -247.5f);
}

} // namespace
} // namespace kavrel
