#include "Twips.h"

#include <gtest/gtest.h>

#include <limits>

namespace kavrel {
namespace {

TEST(TwipsToPixelRect, RoundsEachValueToWholePixels) {
    const TwipsPerPixel factors{15.0f, 15.0f};
    EXPECT_EQ(TwipsToPixelRect(1567.5f, 637.5f, 2250.0f, 3150.0f, factors),
              QRect(105, 43, 150, 210)); // 104.5 and 42.5 round up
    EXPECT_EQ(TwipsToPixelRect(-3000.0f, -7.0f, 15.0f, 0.0f, factors), QRect(-200, 0, 1, 0));
}

TEST(TwipsToPixelRect, APlaceFarOffTheScreenStaysOnItsOwnSide) {
    const TwipsPerPixel factors{15.0f, 15.0f};
    const float huge = 3.0e38f;
    const QRect rect = TwipsToPixelRect(huge, -huge, 2250.0f, 3150.0f, factors);
    EXPECT_GT(rect.left(), 1000000);
    EXPECT_LT(rect.top(), -1000000);
    EXPECT_EQ(rect.size(), QSize(150, 210));
    // Far enough that no screen shows it, small enough that the widget's corners do not wrap.
    EXPECT_LT(rect.right(), std::numeric_limits<int>::max() / 2);
    EXPECT_EQ(
        TwipsToPixelRect(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f, factors).left(),
        0);
}

} // namespace
} // namespace kavrel
