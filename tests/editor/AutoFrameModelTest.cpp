// Auto-frame's placement as the editor's own rules make it: the zoom that makes the crop fill
// the frame, the scroll that brings it under the frame, the frame moved where scrolling cannot,
// the drop rules and the zoom limit; and the one undo.

#include "EditorModel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavrel;

namespace {

// The editor after load and the first resize, as in the other model tests: box (30, 405)
// 6585 x 4395 twips with a 30-twip border, frame 150 x 210 pixels.
struct AutoFrameModel : testing::Test {
    std::vector<QString> stored;
    EditorModel model{[this](const SettingKey& key, float value) {
        stored.push_back(QString::fromLatin1(key.key) + QLatin1Char('=') +
                         QString::number(double(value)));
    }};

    AutoFrameModel() {
        model.Load(2250.0f, 3150.0f, 9990.0f, 9990.0f);
        model.Resize({30.0f, 405.0f, 6585.0f, 4395.0f}, 6525.0f, 4335.0f);
    }

    // A crop of the photo's aspect at (x, y) that is `width` of the picture wide, for a
    // picture of naturalWidth x naturalHeight twips.
    QRectF crop(double x, double y, double width, double naturalWidth, double naturalHeight) {
        const double height = width * naturalWidth / naturalHeight * 3150.0 / 2250.0;
        return QRectF(x, y, width, height);
    }
    static void expectNear(const QRectF& got, const QRectF& want, double tolerance) {
        EXPECT_NEAR(got.left(), want.left(), tolerance);
        EXPECT_NEAR(got.top(), want.top(), tolerance);
        EXPECT_NEAR(got.width(), want.width(), tolerance);
        EXPECT_NEAR(got.height(), want.height(), tolerance);
    }
};

TEST_F(AutoFrameModel, ScrollsTheCropUnderTheFrameWhereItStands) {
    model.Open(30000.0f, 20000.0f);
    const TwipsRect before = model.frame.frame;
    const QRectF wanted = crop(0.5, 0.3, 0.15, 30000.0, 20000.0);
    const auto placed = model.AutoFrame(wanted);
    ASSERT_TRUE(placed);
    // The crop's width is the frame's, and both axes scroll.
    EXPECT_FLOAT_EQ(model.view.picture.width, 2250.0f / 0.15f);
    EXPECT_TRUE(model.view.hs.enabled);
    EXPECT_TRUE(model.view.vs.enabled);
    // The frame moves only by what a scroll unit (1/500 of the view) cannot reach.
    EXPECT_NEAR(model.frame.frame.left, before.left, 6525.0 / 1000.0 + 0.5);
    EXPECT_NEAR(model.frame.frame.top, before.top, 4335.0 / 1000.0 + 0.5);
    expectNear(*placed, wanted, 1e-4);
    expectNear(model.FramedPart(), wanted, 1e-4);
    // Placed as any command places the frame: stored Top then Left, band aligned and hidden.
    ASSERT_GE(stored.size(), 2u);
    EXPECT_TRUE(stored[stored.size() - 2].startsWith(QStringLiteral("Top=")));
    EXPECT_EQ(stored.back(),
              QStringLiteral("Left=") + QString::number(double(model.frame.frame.left)));
    EXPECT_FALSE(model.frame.bandVisible);
    EXPECT_EQ(model.frame.band.left, model.frame.frame.left - 30.0f);
}

TEST_F(AutoFrameModel, MovesTheFrameOverTheCropOnACentredAxis) {
    // Narrower than the view once zoomed: centred across, scrolled down.
    model.Open(3000.0f, 4500.0f);
    const QRectF wanted = crop(0.25, 0.2, 0.5, 3000.0, 4500.0);
    const auto placed = model.AutoFrame(wanted);
    ASSERT_TRUE(placed);
    const PhotoView& view = model.view;
    EXPECT_FALSE(view.hs.enabled);
    EXPECT_TRUE(view.vs.enabled);
    EXPECT_NEAR(model.frame.frame.left,
                30.0f + 30.0f + view.picture.left + 0.25f * view.picture.width, 0.5f);
    expectNear(*placed, wanted, 1e-4);
}

TEST_F(AutoFrameModel, AtTheFarCornerTheFrameGoesAsNearAsTheDropRulesLetIt) {
    model.Open(30000.0f, 20000.0f);
    const QRectF wanted = crop(0.0, 0.0, 0.15, 30000.0, 20000.0).translated(0.85, 0.0);
    const QRectF corner(wanted.left(), 1.0 - wanted.height(), wanted.width(), wanted.height());
    const auto placed = model.AutoFrame(corner);
    ASSERT_TRUE(placed);
    EXPECT_EQ(model.view.hs.value, model.view.hs.maximum);
    EXPECT_EQ(model.view.vs.value, model.view.vs.maximum);
    // Inside the box's margins; the rules round by at most half a 15-twip step, and the last
    // one up: a part of a pixel.
    const TwipsRect& frame = model.frame.frame;
    EXPECT_LE(frame.left + frame.width, 30.0f + 6585.0f - 30.0f + 15.0f);
    EXPECT_LE(frame.top + frame.height, 405.0f + 4395.0f - 30.0f + 15.0f);
    expectNear(*placed, corner, 15.0 / double(model.view.picture.width));
}

TEST_F(AutoFrameModel, KeepsTheZoomWithinEnlargesLimitAndTheButtonsFollowIt) {
    // A crop a tenth of a small picture wide would need 7.5 x.
    model.Open(3000.0f, 3000.0f);
    const auto placed = model.AutoFrame(crop(0.4, 0.4, 0.1, 3000.0, 3000.0));
    ASSERT_TRUE(placed);
    EXPECT_FLOAT_EQ(model.view.picture.width, 15000.0f);
    EXPECT_NEAR(placed->width(), 2250.0 / 15000.0, 1e-6);
    EXPECT_FALSE(model.buttons.enabled(EditorButton::Enlarge));
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Narrow));

    // Far below a fifth, as a large photo takes it: Narrow goes off.
    model.Open(90000.0f, 60000.0f);
    ASSERT_TRUE(model.AutoFrame(crop(0.4, 0.2, 0.15, 90000.0, 60000.0)));
    EXPECT_LT(model.view.picture.width, 90000.0f / 5.0f);
    EXPECT_FALSE(model.buttons.enabled(EditorButton::Narrow));
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Enlarge));
}

TEST_F(AutoFrameModel, DoesNothingWithoutAPictureUnderTheFrame) {
    EXPECT_FALSE(model.AutoFrame(QRectF(0.1, 0.1, 0.2, 0.3)));
    model.Open(30000.0f, 20000.0f);
    model.Edit();
    stored.clear();
    const PhotoView view = model.view;
    EXPECT_FALSE(model.CanAutoFrame());
    EXPECT_FALSE(model.AutoFrame(QRectF(0.1, 0.1, 0.2, 0.3)));
    EXPECT_EQ(model.view.picture.width, view.picture.width);
    EXPECT_TRUE(stored.empty());
    model.Delete();
    EXPECT_FALSE(model.AutoFrame(QRectF(0.1, 0.1, 0.0, 0.0)));
}

TEST_F(AutoFrameModel, UndoReturnsZoomScrollAndFrameOnceWhileTheAutoFrameStands) {
    model.Open(30000.0f, 20000.0f);
    model.Enlarge();
    model.view.setHorizontalValue(321);
    model.frame.KeyPress(model.view, 's'); // off the 15-twip grid
    const PhotoView view = model.view;
    const TwipsRect frame = model.frame.frame;
    const EditorButtons buttons = model.buttons;
    const auto expectAsBefore = [&] {
        EXPECT_EQ(model.view.picture.width, view.picture.width);
        EXPECT_EQ(model.view.picture.height, view.picture.height);
        EXPECT_EQ(model.view.picture.left, view.picture.left);
        EXPECT_EQ(model.view.picture.top, view.picture.top);
        EXPECT_EQ(model.view.hs.value, view.hs.value);
        EXPECT_EQ(model.view.vs.value, view.vs.value);
        EXPECT_EQ(model.frame.frame.left, frame.left);
        EXPECT_EQ(model.frame.frame.top, frame.top);
        EXPECT_EQ(model.buttons.enabled(EditorButton::Narrow),
                  buttons.enabled(EditorButton::Narrow));
    };

    EXPECT_FALSE(model.CanUndoAutoFrame());
    ASSERT_TRUE(model.AutoFrame(crop(0.6, 0.5, 0.1, 30000.0, 20000.0)));
    EXPECT_TRUE(model.CanUndoAutoFrame());
    stored.clear();
    EXPECT_TRUE(model.UndoAutoFrame());
    expectAsBefore();
    EXPECT_EQ(stored, (std::vector<QString>{
                          QStringLiteral("Top=") + QString::number(double(frame.top)),
                          QStringLiteral("Left=") + QString::number(double(frame.left))}));
    // Once.
    EXPECT_FALSE(model.CanUndoAutoFrame());
    EXPECT_FALSE(model.UndoAutoFrame());
    expectAsBefore();

    // Any other framing command ends it: a nudge, a scroll, a zoom.
    const std::vector<std::function<void()>> commands = {
        [&] { model.frame.KeyPress(model.view, 'a'); },
        [&] { model.view.setVerticalValue(model.view.vs.value + 10); },
        [&] { model.Narrow(); },
    };
    for (const auto& command : commands) {
        ASSERT_TRUE(model.AutoFrame(crop(0.6, 0.5, 0.1, 30000.0, 20000.0)));
        command();
        const float left = model.frame.frame.left;
        EXPECT_FALSE(model.CanUndoAutoFrame());
        EXPECT_FALSE(model.UndoAutoFrame());
        EXPECT_EQ(model.frame.frame.left, left);
    }
    // So does a cut, even when its Delete or save leaves the framing as it was.
    for (const auto& after : std::vector<std::function<void()>>{[&] { model.Delete(); },
                                                                [&] {
                                                                    model.SaveSucceeded();
                                                                }}) {
        ASSERT_TRUE(model.AutoFrame(crop(0.6, 0.5, 0.1, 30000.0, 20000.0)));
        model.Edit();
        after();
        EXPECT_FALSE(model.CanUndoAutoFrame());
    }

    // A resize of the window does not: the zoom and the bars come back, laid out anew.
    model.Open(30000.0f, 20000.0f);
    model.Enlarge();
    model.view.setHorizontalValue(200);
    const float width = model.view.picture.width;
    const qint32 value = model.view.hs.value;
    ASSERT_TRUE(model.AutoFrame(crop(0.6, 0.5, 0.1, 30000.0, 20000.0)));
    model.Resize({30.0f, 405.0f, 7185.0f, 4995.0f}, 7125.0f, 4935.0f);
    ASSERT_TRUE(model.CanUndoAutoFrame());
    EXPECT_TRUE(model.UndoAutoFrame());
    EXPECT_EQ(model.view.picture.width, width);
    EXPECT_EQ(model.view.hs.value, value);
    EXPECT_EQ(model.view.VW, 7125.0f);
}

} // namespace
