/*
 * Checks the arithmetic that places, scrolls and zooms a picture inside a view, without a window.
 * Each test builds a PhotoView at the picture's natural size, drives it by direct calls and reads
 * its public fields back. The two axes are independent: an axis where the picture fits is centred
 * with its bar off, and one where it does not fit is scrolled with its bar on. A bar's maximum is
 * (picture / view - 1) x 500, and one unit of its value moves the picture by view / 500. Zoom
 * steps, the fit and the wheel change the size or the values and must leave the picture placed by
 * these same rules.
 */
#include "PhotoView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kavrel::PhotoView;

namespace {

// Stops short of ArrangePhoto, so a test can plant leftover bar values or another PhotoWidth
// before the first arrangement.
PhotoView viewOf(float VW, float VH, float W, float H) {
    PhotoView view;
    view.VW = VW;
    view.VH = VH;
    view.LoadPicture(W, H);
    view.TakeNaturalSize();
    return view;
}

} // namespace

// Both sizes are rounded half to even before they are compared: 6000.5 and 3001.5 become 6000 and
// 3002, which gives a left of (6000 - 3002) / 2 = 1499. The centre itself is not rounded, hence
// 1500.5 for a width of 2999. On a scrolled axis the old value is first cut to the new maximum:
// 300 becomes 250, and the left is 6000 - 9000 = -3000.
TEST(ArrangePhoto, CentresOrScrollsEachAxis) {
    const struct {
        const char* name;
        float VW, W;
        qint32 valueBefore;
        bool enabled;
        qint32 maximum, value, offset;
        float left;
    } cases[] = {
        {"smaller: centred", 6000, 3000, 0, false, 0, 0, 10, 1500},
        {"odd difference: a half twip", 6000, 2999, 0, false, 0, 0, 10, 1500.5f},
        {"sizes rounded half to even first", 6000.5f, 3001.5f, 0, false, 0, 0, 10, 1499},
        {"equal: centred at 0", 6000, 6000, 0, false, 0, 0, 10, 0},
        {"disabled bar keeps a leftover value", 6000, 3000, 120, false, 0, 120, 10, 1500},
        {"wider: scrolled from value 0", 6000, 9000, 0, true, 250, 0, 20, 0},
        {"leftover value takes its place at once", 6000, 9000, 100, true, 250, 100, 20, -1200},
        {"leftover value above the new maximum", 6000, 9000, 300, true, 250, 250, 20, -3000},
        // At the maximum the far edges meet: VW - W = -4001, not -(333 x 6000 / 500) = -3996.
        {"maximum reached exactly", 6000, 10001, 333, true, 333, 333, 20, -4001},
        {"maximum 62.5 rounded to even", 512, 576, 0, true, 62, 0, 20, 0},
        {"maximum 187.5 rounded to even", 512, 704, 0, true, 188, 0, 20, 0},
        {"maximum 0: the value is at it", 1000, 1001, 0, true, 0, 0, 20, -1},
    };
    for (const auto& c : cases) {
        PhotoView view = viewOf(c.VW, 4000, c.W, 2000);
        // A stale maximum that admits every planted value, so a value is cut only if ArrangePhoto
        // works out the new maximum and applies it.
        view.hs.maximum = 1000;
        view.hs.value = c.valueBefore;
        view.ArrangePhoto();
        EXPECT_EQ(view.hs.enabled, c.enabled) << c.name;
        // The maximum of a disabled bar is left open: the 0 in those rows is not compared.
        if (c.enabled) {
            EXPECT_EQ(view.hs.maximum, c.maximum) << c.name;
        }
        EXPECT_EQ(view.hs.value, c.value) << c.name;
        EXPECT_EQ(view.OffsetLeft, c.offset) << c.name;
        EXPECT_FLOAT_EQ(view.picture.left, c.left) << c.name;
    }
}

// The height overflows while the width fits, so one call has to leave the two axes in different
// states. One vertical unit is 4335 / 500 = 8.67, which puts value 10 at -86.7.
TEST(ArrangePhoto, VerticalAxisFollowsTheSameRules) {
    PhotoView view = viewOf(6000, 4335, 3000, 12000);
    view.vs.value = 10;
    view.ArrangePhoto();
    EXPECT_TRUE(view.vs.enabled);
    EXPECT_EQ(view.vs.maximum, 884); // (12000 / 4335 - 1) x 500 = 884.08
    EXPECT_FLOAT_EQ(view.picture.top, -(10.0f * 4335.0f / 500.0f));
    EXPECT_EQ(view.OffsetTop, 20);
    EXPECT_FALSE(view.hs.enabled);
    EXPECT_EQ(view.OffsetLeft, 10);

    // By units alone the top would be -(884 x 8.67) = -7664.28, because 884 was rounded down from
    // 884.08. At the maximum the place is view minus picture, -7665, so the picture's last strip
    // can still be reached.
    view.setVerticalValue(884);
    EXPECT_FLOAT_EQ(view.picture.top, 4335.0f - 12000.0f);
    view.setVerticalValue(5000); // clamped to the maximum
    EXPECT_EQ(view.vs.value, 884);
    EXPECT_FLOAT_EQ(view.picture.top, 4335.0f - 12000.0f);
}

TEST(ArrangePhoto, ScrollHandlerOfACentredAxisLeavesThePictureCentred) {
    PhotoView view = viewOf(6000, 4000, 3000, 2000);
    view.ArrangePhoto();
    // Taken as a scroll place, value 0 would move the left to 0. With the bar disabled the picture
    // has to stay at (6000 - 3000) / 2.
    view.setHorizontalValue(0);
    EXPECT_FLOAT_EQ(view.picture.left, 1500.0f);
}

// A step multiplies the size by 1.1, and the result tells whether the new size has reached five
// times the natural one. 1.1^16 is about 4.59 and 1.1^17 about 5.05. The last step is not cut back
// to exactly five, so the width, about 45490, is checked against a range.
TEST(Zoom, SeventeenthEnlargeReachesTheLimit) {
    PhotoView view = viewOf(6525, 4335, 9000, 6000);
    for (int step = 1; step <= 16; ++step)
        ASSERT_FALSE(view.Enlarge()) << "step " << step;
    EXPECT_TRUE(view.Enlarge());
    EXPECT_TRUE(view.stretched);
    EXPECT_GE(view.picture.width, 5.0f * 9000.0f);
    EXPECT_LT(view.picture.width, 5.1f * 9000.0f);
}

// A step multiplies by 0.9 and the limit is a fifth: 0.9^15 is about 0.206, still above it, and
// 0.9^16 about 0.185, a width near 1668 against 1800.
TEST(Zoom, SixteenthNarrowReachesTheLimit) {
    PhotoView view = viewOf(6525, 4335, 9000, 6000);
    for (int step = 1; step <= 15; ++step)
        ASSERT_FALSE(view.Narrow()) << "step " << step;
    EXPECT_TRUE(view.Narrow());
    EXPECT_LE(view.picture.width, 9000.0f / 5.0f);
}

// The two factors do not cancel, since 1.1 x 0.9 = 0.99: 9000 grows to 9900 and shrinks to 8910.
TEST(Zoom, EnlargeThenNarrowLeavesNinetyNinePercent) {
    PhotoView view = viewOf(6525, 4335, 9000, 6000);
    view.Enlarge();
    view.Narrow();
    EXPECT_NEAR(view.picture.width, 8910.0f, 0.01f);
    EXPECT_NEAR(view.picture.height, 5940.0f, 0.01f);
    // The step is relayed to the view at once.
    EXPECT_TRUE(view.hs.enabled);
    EXPECT_EQ(view.hs.maximum, 183); // (8910 / 6525 - 1) x 500 = 182.76
}

// One axis at its limit is enough. After 17 steps the height is about 30327, past 5 x 6000, while
// the width is only about 505.
TEST(Zoom, TheTallerAxisAloneCanReachTheLimit) {
    PhotoView view = viewOf(6525, 4335, 100, 6000);
    view.PhotoWidth = 1000000; // width far from its limit: the height decides
    for (int step = 1; step <= 16; ++step)
        ASSERT_FALSE(view.Enlarge()) << "step " << step;
    EXPECT_TRUE(view.Enlarge());
}

TEST(ArrangePhoto, HugeZoomOrTinyViewDoesNotOverflow) {
    // A 12000-pixel-wide photo at five times on a small view: far beyond 16-bit maxima.
    PhotoView view = viewOf(100, 100, 12000.0f * 15.0f * 5.0f, 100);
    view.hs.value = 40000;
    view.ArrangePhoto();
    // (900000 / 100 - 1) x 500, which needs the full qint32 range.
    EXPECT_EQ(view.hs.maximum, 4499500);
    EXPECT_EQ(view.hs.value, 40000);
    EXPECT_FLOAT_EQ(view.picture.left, -8000.0f);
    view.setHorizontalValue(view.hs.maximum);
    EXPECT_FLOAT_EQ(view.picture.left, 100.0f - 900000.0f);

    // A view with no width at all saturates instead of dividing into a failure.
    PhotoView empty = viewOf(0, 0, 9000, 6000);
    empty.ArrangePhoto();
    // 9000 / 0 is infinite in floating point, so the maximum ends at the largest qint32, and the
    // place must still come out as a finite number.
    EXPECT_EQ(empty.hs.maximum, std::numeric_limits<qint32>::max());
    EXPECT_TRUE(std::isfinite(empty.picture.left));
    EXPECT_TRUE(std::isfinite(empty.picture.top));
}

// The scale is the smallest of VW / W, VH / H and 5. For 90000 x 60000 in 7620 x 5220 the width
// gives 0.0847 and the height 0.087, so the picture becomes 7620 x 5080 with (5220 - 5080) / 2 =
// 70 above it. For 600 x 400 both ratios are 10, and the cap of 5 leaves 3000 x 2000, centred on
// both axes.
TEST(FitToView, ScalesTheNaturalSizeUntilItMeetsTheViewsWidthOrHeight) {
    const struct {
        const char* name;
        float VW, VH, W, H;
        float fitWidth, fitHeight, left, top;
        bool enlargeLimit, narrowLimit;
    } cases[] = {
        // 24 MP, 6000 x 4000 pixels: the width decides, far below Narrow's fifth.
        {"wide photo, the width decides", 7620, 5220, 90000, 60000, 7620, 5080, 0, 70, false, true},
        {"tall photo, the height decides", 7620, 5220, 45000, 60000, 3915, 5220, 1852.5f, 0, false,
         true},
        {"a fit above the fifth leaves Narrow on", 6000, 4000, 9000, 6000, 6000, 4000, 0, 0, false,
         false},
        {"a small picture grows to fit", 6000, 4000, 1500, 1000, 6000, 4000, 0, 0, false, false},
        {"but never past five times its size", 6000, 4000, 600, 400, 3000, 2000, 1500, 1000, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoView view = viewOf(c.VW, c.VH, c.W, c.H);
        view.hs.value = 77; // kept from an earlier picture: a centred axis does not use it
        // At natural size the larger photos turn both bars on here, so the checks below also show
        // that FitToView turns them off again.
        view.ArrangePhoto();
        // A fit can land at either end of the zoom range, so both limits come back, where Enlarge
        // and Narrow each report one.
        const PhotoView::ZoomLimits limits = view.FitToView();
        EXPECT_TRUE(view.stretched);
        EXPECT_FLOAT_EQ(view.picture.width, c.fitWidth);
        EXPECT_FLOAT_EQ(view.picture.height, c.fitHeight);
        // Wholly in view: nothing to scroll, the picture centred.
        EXPECT_FALSE(view.hs.enabled);
        EXPECT_FALSE(view.vs.enabled);
        EXPECT_FLOAT_EQ(view.picture.left, c.left);
        EXPECT_FLOAT_EQ(view.picture.top, c.top);
        EXPECT_EQ(limits.enlarge, c.enlargeLimit);
        EXPECT_EQ(limits.narrow, c.narrowLimit);
    }
}

// The picture's point under the pointer, in the view's inner area, before and after a step.
TEST(ZoomAround, KeepsThePointUnderThePointerOnEachScrolledAxis) {
    const struct {
        const char* name;
        bool zoomIn;
        float X, Y;
        qint32 hValue, vValue;
    } cases[] = {
        {"in, from the start", true, 3000, 2000, 0, 0},
        {"in, scrolled", true, 1234.5f, 3333, 400, 300},
        {"out, scrolled", false, 5000, 100, 900, 600},
        {"in at the view's corner", true, 0, 0, 250, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoView view = viewOf(6525, 4335, 90000, 60000);
        view.ArrangePhoto();
        view.setHorizontalValue(c.hValue);
        view.setVerticalValue(c.vValue);
        // Kept in natural units, 90000 x 60000, so that the same point can be found again after
        // the picture's size has changed.
        const float beforeX = (c.X - view.picture.left) / view.picture.width * 90000.0f;
        const float beforeY = (c.Y - view.picture.top) / view.picture.height * 60000.0f;
        const float widthBefore = view.picture.width;
        EXPECT_FALSE(c.zoomIn ? view.EnlargeAround(c.X, c.Y) : view.NarrowAround(c.X, c.Y));
        EXPECT_FLOAT_EQ(view.picture.width, widthBefore * (c.zoomIn ? 1.1f : 0.9f));
        // The place is one of the bar's (-value x VW / 500): the point lands within half a
        // unit of the pointer, and the bars describe the place the picture has.
        const float unitX = view.VW / 500.0f, unitY = view.VH / 500.0f;
        // For "in, scrolled" the left is -(400 x 13.05) = -5220, so the pointer is 6454.5 into the
        // picture, and 7099.95 after the step. The ideal value would be (7099.95 - 1234.5) / 13.05
        // = 449.46; the bar takes 449, and the point lands 6.0 from the pointer, within half a
        // unit, 6.525.
        EXPECT_NEAR(beforeX / 90000.0f * view.picture.width + view.picture.left, c.X,
                    unitX / 2 + 0.01f);
        EXPECT_NEAR(beforeY / 60000.0f * view.picture.height + view.picture.top, c.Y,
                    unitY / 2 + 0.01f);
        // The plain unit formula holds because no row brings a bar to its maximum, where the far
        // edges would meet instead.
        EXPECT_FLOAT_EQ(view.picture.left, -(float(view.hs.value) * view.VW / 500.0f));
        EXPECT_FLOAT_EQ(view.picture.top, -(float(view.vs.value) * view.VH / 500.0f));
    }
}

TEST(ZoomAround, StopsAtThePicturesEdgeAndLeavesACentredAxisCentred) {
    // Out of the start the left edge would come into view: the bar stops at 0.
    PhotoView wide = viewOf(6525, 4335, 90000, 60000);
    wide.ArrangePhoto();
    // The point at 3000 shrinks to 2700, so holding it under the pointer would need a left of
    // +300, a bar value of about -23.
    wide.NarrowAround(3000, 2000);
    EXPECT_EQ(wide.hs.value, 0);
    EXPECT_FLOAT_EQ(wide.picture.left, 0.0f);

    // A picture narrower than the view stays centred across, however far off the pointer is.
    PhotoView narrow = viewOf(6525, 4335, 3000, 60000);
    narrow.ArrangePhoto();
    narrow.EnlargeAround(100, 2000);
    EXPECT_FALSE(narrow.hs.enabled);
    EXPECT_FLOAT_EQ(narrow.picture.left, (6525.0f - 3300.0f) / 2.0f);
    EXPECT_TRUE(narrow.vs.enabled);

    // The limits are those of Enlarge and Narrow.
    PhotoView big = viewOf(6525, 4335, 9000, 6000);
    big.ArrangePhoto();
    for (int step = 1; step <= 16; ++step)
        ASSERT_FALSE(big.EnlargeAround(10, 10)) << step;
    EXPECT_TRUE(big.EnlargeAround(10, 10));
}

// A notch is an angle of 120 and moves a bar by 30, so four angle units make one bar unit. A
// positive angle lowers the value, and both ends clamp: -100000 asks for 25000 more and stops at
// 1000.
TEST(Wheel, ThreeSmallChangesANotchOnTheEnabledBars) {
    const struct {
        const char* name;
        int angleX, angleY;
        bool sideways;
        qint32 hValue, vValue;
    } cases[] = {
        {"a notch towards the screen scrolls up", 0, 120, false, 100, 70},
        {"a notch back scrolls down", 0, -120, false, 100, 130},
        {"Shift turns the wheel sideways", 0, 120, true, 70, 100},
        {"a tilt wheel scrolls across", -240, 0, false, 160, 100},
        {"never above the top", 0, 12000, false, 100, 0},
        {"never past the maximum", 0, -100000, false, 100, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoView view = viewOf(6000, 4000, 18000, 12000);
        view.ArrangePhoto();
        view.setHorizontalValue(100);
        view.setVerticalValue(100);
        view.Wheel(c.angleX, c.angleY, c.sideways);
        EXPECT_EQ(view.hs.value, c.hValue);
        EXPECT_EQ(view.vs.value, c.vValue);
        // This also holds at the maximum, because the picture is exactly three times the view:
        // 1000 x 4000 / 500 = 8000 = 12000 - 4000.
        EXPECT_FLOAT_EQ(view.picture.left, -(float(view.hs.value) * 6000.0f / 500.0f));
        EXPECT_FLOAT_EQ(view.picture.top, -(float(view.vs.value) * 4000.0f / 500.0f));
    }
}

TEST(Wheel, SmallTurnsAddUpAndACentredAxisDoesNotMove) {
    PhotoView view = viewOf(6000, 4000, 3000, 12000);
    view.ArrangePhoto();
    view.setVerticalValue(100);
    // A turn of 15 is worth 3.75 units. Rounding each turn on its own would end at 124 or 132, so
    // the fractions have to be carried from call to call to reach 130.
    for (int turn = 0; turn < 8; ++turn)
        view.Wheel(15, -15, false); // a touchpad: eight small turns make one notch
    EXPECT_EQ(view.vs.value, 130);
    EXPECT_FALSE(view.hs.enabled);
    EXPECT_FLOAT_EQ(view.picture.left, 1500.0f);
    // Three angle units are less than one bar unit: the value stays, but the remainder is kept,
    // and the single unit that follows completes it.
    view.Wheel(0, -3, false);
    EXPECT_EQ(view.vs.value, 130);
    view.Wheel(0, -1, false);
    EXPECT_EQ(view.vs.value, 131);
}
