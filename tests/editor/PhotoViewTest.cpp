#include "PhotoView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kavrel::PhotoView;

namespace {

PhotoView viewOf(float VW, float VH, float W, float H) {
    PhotoView view;
    view.VW = VW;
    view.VH = VH;
    view.LoadPicture(W, H);
    view.TakeNaturalSize();
    return view;
}

} // namespace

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
        view.hs.maximum = 1000;
        view.hs.value = c.valueBefore;
        view.ArrangePhoto();
        EXPECT_EQ(view.hs.enabled, c.enabled) << c.name;
        if (c.enabled) {
            EXPECT_EQ(view.hs.maximum, c.maximum) << c.name;
        }
        EXPECT_EQ(view.hs.value, c.value) << c.name;
        EXPECT_EQ(view.OffsetLeft, c.offset) << c.name;
        EXPECT_FLOAT_EQ(view.picture.left, c.left) << c.name;
    }
}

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

    view.setVerticalValue(884);
    EXPECT_FLOAT_EQ(view.picture.top, 4335.0f - 12000.0f);
    view.setVerticalValue(5000); // clamped to the maximum
    EXPECT_EQ(view.vs.value, 884);
    EXPECT_FLOAT_EQ(view.picture.top, 4335.0f - 12000.0f);
}

TEST(ArrangePhoto, ScrollHandlerOfACentredAxisLeavesThePictureCentred) {
    PhotoView view = viewOf(6000, 4000, 3000, 2000);
    view.ArrangePhoto();
    view.setHorizontalValue(0);
    EXPECT_FLOAT_EQ(view.picture.left, 1500.0f);
}

TEST(Zoom, SeventeenthEnlargeReachesTheLimit) {
    PhotoView view = viewOf(6525, 4335, 9000, 6000);
    for (int step = 1; step <= 16; ++step)
        ASSERT_FALSE(view.Enlarge()) << "step " << step;
    EXPECT_TRUE(view.Enlarge());
    EXPECT_TRUE(view.stretched);
    EXPECT_GE(view.picture.width, 5.0f * 9000.0f);
    EXPECT_LT(view.picture.width, 5.1f * 9000.0f);
}

TEST(Zoom, SixteenthNarrowReachesTheLimit) {
    PhotoView view = viewOf(6525, 4335, 9000, 6000);
    for (int step = 1; step <= 15; ++step)
        ASSERT_FALSE(view.Narrow()) << "step " << step;
    EXPECT_TRUE(view.Narrow());
    EXPECT_LE(view.picture.width, 9000.0f / 5.0f);
}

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
    EXPECT_EQ(view.hs.maximum, 4499500);
    EXPECT_EQ(view.hs.value, 40000);
    EXPECT_FLOAT_EQ(view.picture.left, -8000.0f);
    view.setHorizontalValue(view.hs.maximum);
    EXPECT_FLOAT_EQ(view.picture.left, 100.0f - 900000.0f);

    // A view with no width at all saturates instead of dividing into a failure.
    PhotoView empty = viewOf(0, 0, 9000, 6000);
    empty.ArrangePhoto();
    EXPECT_EQ(empty.hs.maximum, std::numeric_limits<qint32>::max());
    EXPECT_TRUE(std::isfinite(empty.picture.left));
    EXPECT_TRUE(std::isfinite(empty.picture.top));
}
