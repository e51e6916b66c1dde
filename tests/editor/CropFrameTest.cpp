/*
 * Drives the crop frame with no window: tests set up a view, feed it mouse points, keys or a band
 * place, and read the frame, band and stored places. Two coordinate systems meet here: the frame
 * lies in window twips, while the band and the mouse points over the box are relative to the box,
 * so the band's place is the frame's less the box's. Points over the image are first converted to
 * box points. A press starts a drag, moves carry only the band, and the drop turns the band's
 * place into the frame's, one axis at a time. Nudges and arrow moves change the frame directly and
 * leave the band behind.
 */
#include "CropFrame.h"

#include "ScriptedDialogs.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <vector>

using kavrel::CropFrame;
using kavrel::PhotoView;

namespace {

// One call of the store callback. The list keeps the calls in order, so tests can check that Top
// is stored before Left and that a refused move stores nothing.
struct StoredPlace {
    QString key;
    float value;
};

// The editor's designed view with a 150 x 210 pixel frame, and a record of every stored place.
struct CropFixture : testing::Test {
    // Declared before frame, whose callback appends to it.
    std::vector<StoredPlace> stored;
    PhotoView view;
    // Replaces the default store, so these tests write no settings.
    CropFrame frame{[this](const kavrel::SettingKey& key, float value) {
        stored.push_back({QString::fromLatin1(key.key), value});
    }};

    CropFixture() {
        // In window twips. The view inside is smaller by a 30-twip border on each side: 6585 - 60
        // = 6525 and 4395 - 60 = 4335. The picture is larger than the view both ways, so the
        // far-margin rules apply unless a test changes it.
        view.box = {30.0f, 405.0f, 6585.0f, 4395.0f};
        view.VW = 6525.0f;
        view.VH = 4335.0f;
        view.picture = {0.0f, 0.0f, 9000.0f, 12000.0f};
        view.pictureVisible = true;
        // The size comes first, then top before left, so the frame stands at (1950, 2100). At 15
        // twips a pixel 2250 x 3150 is 150 x 210.
        frame.Load(2250.0f, 3150.0f, 2100.0f, 1950.0f);
        frame.frameVisible = true;
    }

    // Drops the band at a box place without a press or a move. The drag flag has to be set by
    // hand, because PlaceFrame ignores a drop with no drag pending or with a button other than 1.
    void placeBandAndDrop(float bandLeft, float bandTop) {
        frame.band.left = bandLeft;
        frame.band.top = bandTop;
        frame.IsDragging = true;
        frame.PlaceFrame(view, 1, 0, 0.0f, 0.0f);
    }
};

} // namespace

// DropPlace works on one axis and turns a band place relative to the box into a frame place in the
// window. Rules that align with an edge add 30 and round to 15 twips: for an image 100 down, 405 +
// 100 + 30 = 535 becomes 540. Rule 7 adds only the box's place and keeps fractions.
TEST(DropPlace, EveryRuleOfTheTable) {
    // Box top 405, height 4395, frame height 3150: the far margin is 4395 - 3150 - 30 = 1215.
    const struct {
        const char* name;
        // Band and image places are relative to the box, and only the box's own place is in window
        // twips. In the first row of rule 6 the lowest band place over the image is 0 + 4000 -
        // 3150 = 850; 900 is past it, so the frame goes to 405 + 850 + 30 = 1285, rounded to 1290.
        CropFrame::AxisInput in; // band, image, box place, box length, image length, frame length
        float place;
        // Checked along with the place, since two rules can give the same place: 435 comes from
        // both rule 2 and rule 3.
        int rule;
    } cases[] = {
        {"1: band above the margin, image starts lower", {20, 100, 405, 4395, 6000, 3150}, 540, 1},
        {"2: band above the margin, image at the top", {20, 0, 405, 4395, 6000, 3150}, 435, 2},
        {"2: image exactly 30 in is not lower", {29.9f, 30, 405, 4395, 6000, 3150}, 435, 2},
        {"3: drop above the image's top", {100, 200, 405, 4395, 6000, 3150}, 630, 3},
        {"3: band at the margin, image just lower", {30, 0.5f, 405, 4395, 6000, 3150}, 435, 3},
        {"4: past the far margin, image shorter than the box",
         {1300, 100, 405, 4395, 4000, 3150},
         1380,
         4},
        {"5: past the far margin, image taller, rounded up",
         {2700, -100, 405, 5795, 8000, 3150},
         3030,
         5},
        {"5: a margin place on the grid stays", {2700, -100, 405, 5790, 8000, 3150}, 3015, 5},
        {"6: below the image's bottom", {900, 0, 405, 4395, 4000, 3150}, 1290, 6},
        {"6: up to 30 above its own place is pulled down",
         {860, 0, 405, 4395, 4000, 3150},
         1290,
         6},
        {"7: exactly at the rule 6 bound stays", {850, 0, 405, 4395, 4000, 3150}, 1255, 7},
        {"7: well inside, off the grid", {1003, 0, 405, 4395, 6000, 3150}, 1408, 7},
        {"7: fractions are kept", {1003.5f, -200, 405, 4395, 6000, 3150}, 1408.5f, 7},
        // After Narrow: the frame is taller than the centred image.
        {"3: frame taller than the image, drop above it",
         {100, 1167, 405, 4395, 2000, 3150},
         1605,
         3},
        {"6: frame taller than the image, lower drop", {1200, 1167, 405, 4395, 2000, 3150}, 450, 6},
    };
    // Rule 5 rounds up where the others round to the nearest step: 405 + 5795 - 3150 - 30 = 3020
    // becomes 3030, while 3015 is already a multiple of 15 and stays.
    for (const auto& c : cases) {
        const CropFrame::AxisPlace got = CropFrame::DropPlace(c.in);
        EXPECT_EQ(got.rule, c.rule) << c.name;
        EXPECT_FLOAT_EQ(got.place, c.place) << c.name;
    }
}

TEST_F(CropFixture, PlaceFrameCorrectsBothAxesAlignsTheBandAndStoresTopThenLeft) {
    frame.bandVisible = true;
    // Top by rule 7 (1003 + 405); left dropped past the far margin 6585 - 2250 - 30 = 4305
    // over a wider image: rule 5, Ceil15(6585 + 30 - 2250 - 30) = 4335.
    placeBandAndDrop(4400.0f, 1003.0f);
    EXPECT_FLOAT_EQ(frame.frame.top, 1408.0f);
    EXPECT_FLOAT_EQ(frame.frame.left, 4335.0f);
    // The band ends exactly under the frame: 1408 - 405 = 1003 and 4335 - 30 = 4305. The next
    // hover or press therefore starts from a band that matches what is seen.
    EXPECT_FLOAT_EQ(frame.band.top, 1003.0f);
    EXPECT_FLOAT_EQ(frame.band.left, 4305.0f);
    EXPECT_FALSE(frame.bandVisible);
    EXPECT_FALSE(frame.IsDragging);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].key, QStringLiteral("Top"));
    EXPECT_FLOAT_EQ(stored[0].value, 1408.0f);
    EXPECT_EQ(stored[1].key, QStringLiteral("Left"));
    EXPECT_FLOAT_EQ(stored[1].value, 4335.0f);
}

TEST_F(CropFixture, PlaceFrameDoesNothingButClearTheDragWhenNotDragging) {
    const kavrel::TwipsRect before = frame.frame;
    // Puts the band far from the frame, so a drop that was wrongly carried out would move the
    // frame to 435 and show.
    frame.band.top = 10.0f;
    frame.IsDragging = false;
    frame.PlaceFrame(view, 1, 0, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(frame.frame.top, before.top);
    EXPECT_TRUE(stored.empty());

    // A hidden frame and the wrong button each refuse the drop, yet both still end the drag, so no
    // later move can go on with it.
    frame.frameVisible = false;
    frame.IsDragging = true;
    frame.PlaceFrame(view, 1, 0, 0.0f, 0.0f);
    EXPECT_FALSE(frame.IsDragging);
    EXPECT_FLOAT_EQ(frame.frame.top, before.top);
    EXPECT_TRUE(stored.empty());

    frame.frameVisible = true;
    frame.IsDragging = true;
    frame.PlaceFrame(view, 2, 0, 0.0f, 0.0f);
    EXPECT_FALSE(frame.IsDragging);
    EXPECT_TRUE(stored.empty());
}

TEST_F(CropFixture, PressStartsADragOnlyStrictlyInsideTheFrame) {
    // Frame at (1950, 2100) 2250 x 3150 in the window; box at (30, 405): inside the box the
    // frame spans 1920 < X < 4170 and 1695 < Y < 4845.
    const struct {
        float X, Y;
        int button;
        bool drags;
    } cases[] = {
        {1920, 3000, 1, false}, {1921, 3000, 1, true},  {4170, 3000, 1, false},
        {4169, 3000, 1, true},  {3000, 1695, 1, false}, {3000, 1696, 1, true},
        {3000, 4845, 1, false}, {3000, 4844, 1, true},  {3000, 3000, 2, false},
        {3000, 3000, 4, false},
    };
    for (const auto& c : cases) {
        // Reset for each row, because a press that is refused leaves the flag as it was. The band
        // is moved away as well, to show that an accepted press brings it back to the frame.
        frame.IsDragging = false;
        frame.band.left = 0.0f;
        frame.BoxMouseDown(view, c.button, 0, c.X, c.Y);
        EXPECT_EQ(frame.IsDragging, c.drags) << c.X << ", " << c.Y << " button " << c.button;
        if (c.drags) {
            // The frame's place less the box's: 1950 - 30 and 2100 - 405.
            EXPECT_FLOAT_EQ(frame.band.left, 1920.0f);
            EXPECT_FLOAT_EQ(frame.band.top, 1695.0f);
            // Where inside the frame the press fell. Later moves take it off the pointer's place,
            // so the band doesn't jump to the pointer.
            EXPECT_FLOAT_EQ(frame.DragOffsetX, c.X - 1920.0f);
            EXPECT_FLOAT_EQ(frame.DragOffsetY, c.Y - 1695.0f);
            // A press alone shows nothing; the band appears with the first move.
            EXPECT_FALSE(frame.bandVisible);
        }
    }
    frame.IsDragging = false;
    frame.frameVisible = false;
    frame.BoxMouseDown(view, 1, 0, 3000.0f, 3000.0f);
    EXPECT_FALSE(frame.IsDragging);
}

// The edges count here, unlike for a press: at X = 1920 the pointer already has shape 5, but a
// press there starts no drag.
TEST_F(CropFixture, HoverCountsTheBandsEdgesAsInside) {
    // Spans 1920 to 1920 + 2250 = 4170 across and 1695 to 1695 + 3150 = 4845 down, the limits used
    // in the rows below.
    frame.band = {1920.0f, 1695.0f, 2250.0f, 3150.0f};
    const struct {
        float X, Y;
        qint16 shape;
    } cases[] = {
        {1920, 1695, 5},    {4170, 4845, 5},    {1919.5f, 3000, 0}, {4170.5f, 3000, 0},
        {3000, 1694.5f, 0}, {3000, 4845.5f, 0}, {3000, 3000, 5},
    };
    for (const auto& c : cases) {
        frame.BoxMouseMove(view, 0, 0, c.X, c.Y);
        EXPECT_EQ(frame.pointerShape, c.shape) << c.X << ", " << c.Y;
    }
    // While the frame is hidden the pointer is left alone.
    frame.pointerShape = 5;
    frame.frameVisible = false;
    // The point lies outside the band and would set 0 if the test were made.
    frame.BoxMouseMove(view, 0, 0, 0.0f, 0.0f);
    EXPECT_EQ(frame.pointerShape, 5);
}

TEST_F(CropFixture, ImageHoverIgnoresTheScrollOffsetOnAScrolledAxis) {
    // Wider than the box and scrolled 1200 to the left; shorter and centred vertically.
    view.picture = {-1200.0f, 1167.5f, 9000.0f, 2000.0f};
    // Enabled, value, maximum. The vertical bar stays disabled, which is what marks that axis as
    // centred.
    view.hs = {true, 100, 250};
    frame.band = {1920.0f, 1695.0f, 2250.0f, 3150.0f};
    const struct {
        float X, Y;
        qint16 shape;
    } cases[] = {
        // Horizontally the image point is compared with the band's box place as it is.
        {1920, 1695 - 1167.5f, 5},
        {1919, 1000, 0},
        {4170, 1000, 5},
        // Vertically the centred image's top is taken off the band.
        {3000, 1695 - 1167.5f - 1, 0},
        {3000, 4845 - 1167.5f, 5},
    };
    for (const auto& c : cases) {
        // In the first row Y = 527.5 plus the image's top of 1167.5 is 1695, the band's upper
        // edge, while X = 1920 counts as inside although the point really lies 1200 further left
        // in the box.
        frame.ImageMouseMove(view, 0, 0, c.X, c.Y);
        EXPECT_EQ(frame.pointerShape, c.shape) << c.X << ", " << c.Y;
    }
    // With the left button held the box test of the converted point decides: image X 1920
    // is box X 1920 - 1200 = 720, outside the band.
    frame.ImageMouseMove(view, 1, 0, 1920.0f, 1000.0f);
    EXPECT_EQ(frame.pointerShape, 0);
}

// Converts the point in place. A scrolled axis takes off an offset worked out from the bar, and a
// centred axis adds the picture's own place: 10 + 999.5 = 1009.5.
TEST(ImagePointToBox, AddsACentredImagesPlaceAndSubtractsTheScrollOffset) {
    PhotoView view;
    view.picture = {-1200.0f, 999.5f, 9000.0f, 2000.0f};
    view.hs = {true, 100, 250};
    view.vs = {false, 0, 0};
    float X = 500.0f;
    float Y = 10.0f;
    CropFrame::ImagePointToBox(view, X, Y);
    EXPECT_FLOAT_EQ(X, 500.0f - 1200.0f); // 100 x 9000 / 750
    EXPECT_FLOAT_EQ(Y, 1009.5f);

    // The offset is rounded half to even: 1 x 1125 / 750 = 1.5 -> 2, 1 x 1875 / 750 = 2.5 -> 2.
    const struct {
        float width;
        float X;
    } halves[] = {{1125.0f, -2.0f}, {1875.0f, -2.0f}, {1876.0f, -3.0f}};
    for (const auto& c : halves) {
        // The picture's left is -1 in every row while the results are -2 and -3, so on a scrolled
        // axis the offset must come from the bar and not from the stored place. The first test
        // above can't tell the two apart, as both are 1200 there.
        view.picture = {-1.0f, 0.0f, c.width, 100.0f};
        view.hs = {true, 1, 250};
        X = 0.0f;
        Y = 0.0f;
        CropFrame::ImagePointToBox(view, X, Y);
        EXPECT_FLOAT_EQ(X, c.X) << c.width;
    }
}

// Using the kept value would take several hundred twips off the point instead of adding 600, so
// the enabled flag has to decide, not the value.
TEST(ImagePointToBox, ACentredAxisIgnoresTheValueItsDisabledBarKept) {
    // Scrolled to 100, then narrowed until the picture is centred: the bar is disabled but
    // keeps its value and maximum.
    PhotoView view;
    view.picture = {600.0f, 400.0f, 6000.0f, 3000.0f};
    view.hs = {false, 100, 190};
    view.vs = {false, 50, 90};
    float X = 500.0f;
    float Y = 10.0f;
    CropFrame::ImagePointToBox(view, X, Y);
    EXPECT_FLOAT_EQ(X, 1100.0f);
    EXPECT_FLOAT_EQ(Y, 410.0f);
}

TEST(ImagePointToBox, HugeScrollMaximumDoesNotOverflow) {
    PhotoView view;
    view.picture = {-899900.0f, 0.0f, 900000.0f, 100.0f};
    // The value times the width is about 1.9e15, far beyond 32 bits, so the product must be formed
    // in a wider type. At the far end the offset is nearly the full width, hence -900000.
    view.hs = {true, 2147483000, 2147483000};
    float X = 0.0f;
    float Y = 0.0f;
    CropFrame::ImagePointToBox(view, X, Y);
    EXPECT_NEAR(X, -900000.0f, 1.0f);
}

TEST_F(CropFixture, DragOverTheImageMovesTheBandAndTheDropPlacesTheFrame) {
    view.picture = {-1200.0f, 0.0f, 9000.0f, 12000.0f};
    view.hs = {true, 100, 250};
    // Image point (3200, 2000) is box point (2000, 2000): inside the frame.
    frame.ImageMouseDown(view, 1, 0, 3200.0f, 2000.0f);
    ASSERT_TRUE(frame.IsDragging);
    // The press at box point (2000, 2000) less the band's place: 2000 - 1920 = 80 and 2000 - 1695
    // = 305.
    EXPECT_FLOAT_EQ(frame.DragOffsetX, 80.0f);
    EXPECT_FLOAT_EQ(frame.DragOffsetY, 305.0f);

    // Box point (2100, 1305) less the offset from the press puts the band at (2020, 1000).
    frame.ImageMouseMove(view, 1, 0, 3300.0f, 1305.0f);
    EXPECT_TRUE(frame.bandVisible);
    EXPECT_FLOAT_EQ(frame.band.left, 2020.0f);
    EXPECT_FLOAT_EQ(frame.band.top, 1000.0f);
    EXPECT_FLOAT_EQ(frame.frame.left, 1950.0f); // the frame waits for the drop

    // Another button released over the image leaves the drag pending.
    frame.ImageMouseUp(view, 2, 0, 3300.0f, 1305.0f);
    EXPECT_TRUE(frame.IsDragging);

    frame.ImageMouseUp(view, 1, 0, 3300.0f, 1305.0f);
    EXPECT_FALSE(frame.IsDragging);
    // 2050 is no multiple of 15: a drop well inside the picture is not rounded.
    EXPECT_FLOAT_EQ(frame.frame.left, 2050.0f); // rule 7: 2020 + 30
    EXPECT_FLOAT_EQ(frame.frame.top, 1405.0f);  // rule 7: 1000 + 405
    EXPECT_EQ(stored.size(), 2u);
}

TEST_F(CropFixture, OtherButtonReleasedOverTheBoxEndsTheDragAndLeavesTheBand) {
    frame.BoxMouseDown(view, 1, 0, 2000.0f, 2000.0f);
    // Moves the band to 2500 - 80 = 2420 and 2600 - 305 = 2295, the places expected to the end of
    // the test.
    frame.BoxMouseMove(view, 1, 0, 2500.0f, 2600.0f);
    ASSERT_TRUE(frame.bandVisible);
    // A move with two buttons held does not move the band.
    frame.BoxMouseMove(view, 3, 0, 2700.0f, 2700.0f);
    EXPECT_FLOAT_EQ(frame.band.left, 2420.0f);

    // The drag ends without a drop, so the frame and the stored place stay, and the band is left
    // visible at its last place, apart from the frame.
    frame.BoxMouseUp(view, 2, 0, 2500.0f, 2600.0f);
    EXPECT_FALSE(frame.IsDragging);
    EXPECT_TRUE(frame.bandVisible);
    EXPECT_FLOAT_EQ(frame.band.left, 2420.0f);
    EXPECT_FLOAT_EQ(frame.band.top, 2295.0f);
    EXPECT_FLOAT_EQ(frame.frame.left, 1950.0f);
    EXPECT_FLOAT_EQ(frame.frame.top, 2100.0f);
    EXPECT_TRUE(stored.empty());
    // A later move does not drag any more.
    frame.BoxMouseMove(view, 1, 0, 100.0f, 100.0f);
    EXPECT_FLOAT_EQ(frame.band.left, 2420.0f);
}

// The limits come from the box: 405 + 10 = 415 above, 405 + 4395 - 3150 - 30 = 1620 below, 30 + 10
// = 40 on the left and 30 + 6585 - 2250 - 30 = 4335 on the right. The limit is tested before the
// step and not after it, so a nudge from 4334.5 ends past it, at 4344.5.
TEST_F(CropFixture, NudgesMoveTenTwipsWithinTheirLimitsAndStoreTheirAxis) {
    // Limits with the box at (30, 405) 6585 x 4395 and the frame 2250 x 3150:
    // w: 415 < top; s: top < 1620; a: 40 < left; d: left < 4335.
    const struct {
        int key;
        float top, left;
        bool moves;
        float newTop, newLeft;
        // Null where the key must store nothing.
        const char* storedKey;
    } cases[] = {
        {'w', 415, 1000, false, 415, 1000, nullptr},
        {'W', 415.5f, 1000, true, 405.5f, 1000, "Top"},
        {'s', 1620, 1000, false, 1620, 1000, nullptr},
        {'S', 1619, 1000, true, 1629, 1000, "Top"},
        {'a', 1000, 40, false, 1000, 40, nullptr},
        {'A', 1000, 41, true, 1000, 31, "Left"},
        {'d', 1000, 4335, false, 1000, 4335, nullptr},
        {'D', 1000, 4334.5f, true, 1000, 4344.5f, "Left"},
        {'x', 1000, 1000, false, 1000, 1000, nullptr},
        {13, 1000, 1000, false, 1000, 1000, nullptr},
    };
    for (const auto& c : cases) {
        stored.clear();
        frame.frame.top = c.top;
        frame.frame.left = c.left;
        EXPECT_EQ(frame.KeyPress(view, c.key), c.moves) << char(c.key);
        EXPECT_FLOAT_EQ(frame.frame.top, c.newTop) << char(c.key);
        EXPECT_FLOAT_EQ(frame.frame.left, c.newLeft) << char(c.key);
        if (c.storedKey) {
            ASSERT_EQ(stored.size(), 1u) << char(c.key);
            EXPECT_EQ(stored[0].key, QString::fromLatin1(c.storedKey));
            // Rows that move use capital letters, so these two tests are enough to pick the axis
            // that was stored.
            EXPECT_FLOAT_EQ(stored[0].value, c.key == 'W' || c.key == 'S' ? c.newTop : c.newLeft);
        } else {
            EXPECT_TRUE(stored.empty()) << char(c.key);
        }
    }
}

// The arrow keys: a pixel (15 twips) or ten (150), where the nudge of that direction would
// move, stopping at the nudge's limit instead of passing it.
TEST_F(CropFixture, ArrowMovesGoWhereTheNudgesGoButStopAtTheirLimits) {
    using kavrel::FrameDirection;
    // Limits as for the nudges: top 415 .. 1620, left 40 .. 4335.
    const struct {
        const char* name;
        FrameDirection direction;
        float step, top, left;
        bool moves;
        float newTop, newLeft;
        const char* storedKey;
    } cases[] = {
        {"up a pixel", FrameDirection::Up, 15, 1000, 1000, true, 985, 1000, "Top"},
        {"down ten pixels", FrameDirection::Down, 150, 1000, 1000, true, 1150, 1000, "Top"},
        {"left ten pixels", FrameDirection::Left, 150, 1000, 1000, true, 1000, 850, "Left"},
        {"right a pixel", FrameDirection::Right, 15, 1000, 1000, true, 1000, 1015, "Left"},
        {"up, stopping at the limit", FrameDirection::Up, 150, 500, 1000, true, 415, 1000, "Top"},
        {"up at the limit: nothing", FrameDirection::Up, 15, 415, 1000, false, 415, 1000, nullptr},
        {"down, stopping at the limit", FrameDirection::Down, 150, 1600, 1000, true, 1620, 1000,
         "Top"},
        {"down at the limit: nothing", FrameDirection::Down, 15, 1620, 1000, false, 1620, 1000,
         nullptr},
        {"left, stopping at the limit", FrameDirection::Left, 150, 1000, 100, true, 1000, 40,
         "Left"},
        {"right, stopping at the limit", FrameDirection::Right, 150, 1000, 4300, true, 1000, 4335,
         "Left"},
        {"right past a nudge's overshoot: nothing", FrameDirection::Right, 15, 1000, 4344.5f, false,
         1000, 4344.5f, nullptr},
    };
    // A step that would pass the limit is cut short: up 150 from 500 would be 350 and stops at
    // 415. A frame already past the limit, as a nudge can leave it, is not pulled back, so the
    // move reports false and stores nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stored.clear();
        frame.frame.top = c.top;
        frame.frame.left = c.left;
        EXPECT_EQ(frame.MoveFrame(view, c.direction, c.step), c.moves);
        EXPECT_FLOAT_EQ(frame.frame.top, c.newTop);
        EXPECT_FLOAT_EQ(frame.frame.left, c.newLeft);
        if (c.storedKey) {
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0].key, QString::fromLatin1(c.storedKey));
        } else {
            EXPECT_TRUE(stored.empty());
        }
    }
}

// A nudge moves the frame to 2010, which is 1980 in the box, but the band stays at 1920. The hover
// test reads the band, so 1925 still counts as inside although the frame has left it.
TEST_F(CropFixture, NudgeLeavesTheBandWhereTheHoverTestFindsIt) {
    frame.band = {1920.0f, 1695.0f, 2250.0f, 3150.0f};
    frame.frame.left = 2000.0f;
    frame.KeyPress(view, 'd');
    EXPECT_FLOAT_EQ(frame.band.left, 1920.0f);
    frame.BoxMouseMove(view, 0, 0, 1925.0f, 2000.0f); // inside the former place only
    EXPECT_EQ(frame.pointerShape, 5);
}

TEST(CropFrame, TheDefaultStoreWritesTheSettingsAsDecimalText) {
    // Emptied first, so the texts read below can only come from this placement.
    kavrel::test::ClearSettings();
    PhotoView view;
    view.box = {30.0f, 405.0f, 6585.0f, 4395.0f};
    view.picture = {0.0f, 0.0f, 9000.0f, 12000.0f};
    // Built without a callback, so it writes to the real settings.
    CropFrame frame;
    frame.Load(2250.0f, 3150.0f, 2100.0f, 1950.0f);
    frame.frameVisible = true;
    frame.band.top = 1003.5f;
    frame.band.left = 1000.0f;
    // Places the frame from the band as a drop does, but needs no pending drag or button. Both
    // axes fall under rule 7: 1003.5 + 405 = 1408.5 and 1000 + 30 = 1030, stored without trailing
    // zeros.
    frame.PlaceAfterCommand(view);
    EXPECT_EQ(kavrel::ReadSetting(kavrel::keys::EditorFrameTop, QString()),
              QStringLiteral("1408.5"));
    EXPECT_EQ(kavrel::ReadSetting(kavrel::keys::EditorFrameLeft, QString()),
              QStringLiteral("1030"));
}
