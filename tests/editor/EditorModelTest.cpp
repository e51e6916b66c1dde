#include "EditorModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kavrel::EditorButton;
using kavrel::EditorModel;
using kavrel::TwipsRect;
using kavrel::ViewState;

namespace {

// The editor after load and the first resize: box (30, 405) 6585 x 4395 with a 2-pixel
// sunken border, frame 150 x 210 pixels, stored place far away.
struct EditorFixture : testing::Test {
    std::vector<QString> storedKeys;
    EditorModel model{[this](const kavrel::SettingKey& key, float) {
        storedKeys.push_back(QString::fromLatin1(key.key));
    }};

    EditorFixture() {
        model.Load(2250.0f, 3150.0f, 9990.0f, 9990.0f);
        model.Resize({30.0f, 405.0f, 6585.0f, 4395.0f}, 6525.0f, 4335.0f);
    }

    // The enabled buttons besides "Open", "Camera" and "Exit", which stay on throughout.
    std::vector<EditorButton> enabledExtras() const {
        EXPECT_TRUE(model.buttons.enabled(EditorButton::Open));
        EXPECT_TRUE(model.buttons.enabled(EditorButton::Camera));
        EXPECT_TRUE(model.buttons.enabled(EditorButton::Exit));
        std::vector<EditorButton> on;
        for (EditorButton b : {EditorButton::Save, EditorButton::Edit, EditorButton::Delete,
                               EditorButton::Enlarge, EditorButton::Narrow})
            if (model.buttons.enabled(b))
                on.push_back(b);
        return on;
    }
};

using Extras = std::vector<EditorButton>;

} // namespace

TEST(EditorButtons, KeysMatchExactly) {
    EXPECT_EQ(kavrel::ButtonKey(EditorButton::Enlarge), QStringLiteral("Enlarge"));
    EXPECT_EQ(kavrel::ButtonFromKey(QStringLiteral("Narrow")), EditorButton::Narrow);
    EXPECT_FALSE(kavrel::ButtonFromKey(QStringLiteral("narrow")).has_value());
    EXPECT_FALSE(kavrel::ButtonFromKey(QStringLiteral("Open ")).has_value());
}

TEST_F(EditorFixture, ButtonTableAfterEachCommand) {
    EXPECT_EQ(model.buttons.state(), ViewState::Empty);
    EXPECT_EQ(enabledExtras(), Extras{});

    model.Open(9000.0f, 12000.0f);
    EXPECT_EQ(model.buttons.state(), ViewState::Framing);
    EXPECT_EQ(enabledExtras(),
              (Extras{EditorButton::Edit, EditorButton::Enlarge, EditorButton::Narrow}));

    model.Edit();
    EXPECT_EQ(model.buttons.state(), ViewState::Cut);
    EXPECT_EQ(enabledExtras(), (Extras{EditorButton::Save, EditorButton::Delete}));

    model.Delete();
    EXPECT_EQ(model.buttons.state(), ViewState::Framing);
    EXPECT_EQ(enabledExtras(),
              (Extras{EditorButton::Edit, EditorButton::Enlarge, EditorButton::Narrow}));

    model.Edit();
    model.SaveSucceeded();
    EXPECT_EQ(model.buttons.state(), ViewState::Framing);
    // The zoom buttons stay off after a save until "Open", or "Edit" then "Delete".
    EXPECT_EQ(enabledExtras(), Extras{EditorButton::Edit});

    model.Edit();
    model.Open(3000.0f, 3000.0f); // "Open" in the Cut state returns to Framing
    EXPECT_EQ(model.buttons.state(), ViewState::Framing);
    EXPECT_FALSE(model.copyVisible);
    EXPECT_TRUE(model.frame.frameVisible);
    EXPECT_EQ(enabledExtras(),
              (Extras{EditorButton::Edit, EditorButton::Enlarge, EditorButton::Narrow}));
}

TEST_F(EditorFixture, ZoomLimitTurnsItsButtonOffUntilTheOtherCommand) {
    model.Open(9000.0f, 12000.0f);
    for (int step = 1; step <= 16; ++step)
        model.Enlarge();
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Enlarge));
    EXPECT_TRUE(model.Enlarge());
    EXPECT_FALSE(model.buttons.enabled(EditorButton::Enlarge));
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Narrow));

    model.Narrow();
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Enlarge));

    // Narrow to its limit: Enlarge is turned on by each Narrow, Narrow off at the limit.
    while (!model.Narrow()) {
    }
    EXPECT_FALSE(model.buttons.enabled(EditorButton::Narrow));
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Enlarge));
    // "Delete" turns both on again, even at a limit.
    model.Edit();
    model.Delete();
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Narrow));
}

TEST_F(EditorFixture, OpenPutsTheFrameAtTheBandsDesignedPlaceCorrectedAndStoresIt) {
    model.Open(9000.0f, 12000.0f);
    // Band (3825, 1200) inside the box: both by rule 7, box place added.
    EXPECT_FLOAT_EQ(model.frame.frame.top, 1605.0f);
    EXPECT_FLOAT_EQ(model.frame.frame.left, 3855.0f);
    EXPECT_TRUE(model.frame.frameVisible);
    EXPECT_FALSE(model.frame.bandVisible);
    EXPECT_FALSE(model.frame.IsDragging);
    // Delete's placement, then the one after ArrangePhoto: Top before Left each time.
    EXPECT_EQ(storedKeys, (std::vector<QString>{"Top", "Left", "Top", "Left"}));
    EXPECT_EQ(model.view.PhotoWidth, 9000);
    EXPECT_EQ(model.view.PhotoHeight, 12000);
    EXPECT_FALSE(model.view.stretched);
    EXPECT_TRUE(model.view.hs.enabled);
    EXPECT_EQ(model.view.hs.maximum, 190); // (9000 / 6525 - 1) x 500 = 189.66
    EXPECT_EQ(model.view.vs.maximum, 884);
}

TEST_F(EditorFixture, ZoomReclampsTheFrameIntoTheSmallerPicture) {
    model.Open(9000.0f, 12000.0f);
    for (int step = 0; step < 8; ++step)
        model.Narrow();
    // 9000 x 0.9^8 = 3874 wide, 5165 high; centred horizontally at (6525 - 3874) / 2 = 1325.5.
    EXPECT_FALSE(model.view.hs.enabled);
    EXPECT_FLOAT_EQ(model.view.picture.left, 1325.5f);
    // The frame's left may not lie left of the picture: rule 3 puts it at its edge + box + 30.
    EXPECT_GE(model.frame.frame.left, model.view.picture.left + 30.0f + 30.0f - 7.0f);
    EXPECT_FLOAT_EQ(model.frame.frame.width, 2250.0f);
    EXPECT_FLOAT_EQ(model.frame.frame.height, 3150.0f);
}

TEST_F(EditorFixture, EditLaysTheCopyOverTheFrameWithTheViewsOffsets) {
    model.Open(9000.0f, 12000.0f);
    model.view.setHorizontalValue(100);
    model.Edit();
    EXPECT_TRUE(model.copyVisible);
    EXPECT_FALSE(model.frame.frameVisible);
    EXPECT_FLOAT_EQ(model.copyBox.left, model.frame.frame.left);
    EXPECT_FLOAT_EQ(model.copyBox.top, model.frame.frame.top);
    EXPECT_FLOAT_EQ(model.copyBox.width, 2250.0f);
    EXPECT_FLOAT_EQ(model.copyBox.height, 3150.0f);
    EXPECT_FLOAT_EQ(model.copyPicture.width, 9000.0f);
    EXPECT_FLOAT_EQ(model.copyPicture.height, 12000.0f);
    // left = box left + picture left + 20 - frame left = 30 - 1305 + 20 - 3855.
    EXPECT_FLOAT_EQ(model.copyPicture.left, 30.0f - 1305.0f + 20.0f - 3855.0f);
    EXPECT_FLOAT_EQ(model.copyPicture.top, 405.0f + 0.0f + 20.0f - 1605.0f);
}

TEST_F(EditorFixture, FitGoesWithTheZoomButtonsAndLeavesNarrowOffBelowItsLimit) {
    EXPECT_FALSE(model.buttons.enabled(EditorButton::Fit));
    model.Open(90000.0f, 60000.0f); // 6000 x 4000 pixels
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Fit));

    storedKeys.clear();
    model.Fit();
    EXPECT_FLOAT_EQ(model.view.picture.height, 4335.0f); // the view is the wider: height decides
    EXPECT_FALSE(model.buttons.enabled(EditorButton::Narrow));
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Enlarge));
    // The frame is corrected onto the fitted picture and stored, as after any zoom.
    EXPECT_EQ(storedKeys, (std::vector<QString>{"Top", "Left"}));
    EXPECT_GE(model.frame.frame.top, 405.0f + model.view.picture.top + 30.0f - 7.0f);
    // Enlarge works as before and turns Narrow on.
    EXPECT_FALSE(model.Enlarge());
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Narrow));

    model.Edit();
    EXPECT_FALSE(model.buttons.enabled(EditorButton::Fit));
    model.Delete();
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Fit));
    // After a save the zoom commands stay off, but Fit works, and gives them back.
    model.Edit();
    model.SaveSucceeded();
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Fit));
    EXPECT_FALSE(model.buttons.enabled(EditorButton::Enlarge));
    EXPECT_FALSE(model.buttons.enabled(EditorButton::Narrow));
    model.Fit();
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Enlarge));
}

// 保存并下一个 puts the picture away: nothing of it is left to cut or save for the next
// examinee, and the next picture opens under the frame's last place.
TEST_F(EditorFixture, CloseGoesBackToTheEmptyViewAndTheNextOpenKeepsTheFramesPlace) {
    model.Open(9000.0f, 12000.0f);
    model.Edit();
    model.SaveSucceeded();
    const TwipsRect frame = model.frame.frame;
    model.Close();
    EXPECT_EQ(model.buttons.state(), ViewState::Empty);
    EXPECT_FALSE(model.view.pictureVisible);
    EXPECT_FALSE(model.frame.frameVisible);
    EXPECT_FALSE(model.copyVisible);
    EXPECT_FALSE(model.view.hs.enabled);
    EXPECT_FALSE(model.view.vs.enabled);
    for (EditorButton button : {EditorButton::Save, EditorButton::Edit, EditorButton::Delete,
                                EditorButton::Enlarge, EditorButton::Narrow, EditorButton::Fit})
        EXPECT_FALSE(model.buttons.enabled(button)) << qPrintable(kavrel::ButtonKey(button));
    EXPECT_FALSE(model.CanAutoFrame());
    EXPECT_FALSE(model.MoveFrame(kavrel::FrameDirection::Up, 15.0f));

    model.Open(9000.0f, 12000.0f);
    EXPECT_EQ(model.buttons.state(), ViewState::Framing);
    EXPECT_FLOAT_EQ(model.frame.frame.left, frame.left);
    EXPECT_FLOAT_EQ(model.frame.frame.top, frame.top);
}

// The keys + and − zoom about the frame's centre: the part of the picture under the frame stays
// under it, to a scroll unit, in and out; the buttons keep their own rule (the bars' values).
TEST_F(EditorFixture, TheZoomKeysKeepWhatIsUnderTheFrameAndTheButtonsKeepTheBars) {
    model.Open(90000.0f, 60000.0f); // 6000 x 4000 pixels, far larger than the view
    model.view.setHorizontalValue(3000);
    model.view.setVerticalValue(3000);
    const auto centre = [this] {
        return model.FramedPart().center();
    };
    // A scroll unit, as a share of the picture, on each axis.
    const auto unit = [this] {
        return QPointF(model.view.VW / 500.0 / model.view.picture.width,
                       model.view.VH / 500.0 / model.view.picture.height);
    };
    const QPointF start = centre();
    int steps = 0;
    for (bool zoomIn : {true, true, false, false, false}) {
        SCOPED_TRACE(zoomIn ? "in" : "out");
        ASSERT_TRUE(model.ZoomAtFrame(zoomIn));
        // Each step rounds the bars to a unit: half a unit more each time at most.
        ++steps;
        EXPECT_NEAR(centre().x(), start.x(), 0.5 * steps * unit().x());
        EXPECT_NEAR(centre().y(), start.y(), 0.5 * steps * unit().y());
    }
    const int hs = model.view.hs.value;
    const int vs = model.view.vs.value;
    model.Enlarge();
    EXPECT_EQ(model.view.hs.value, hs);
    EXPECT_EQ(model.view.vs.value, vs);
    EXPECT_GT(std::abs(centre().x() - start.x()), 10 * unit().x());

    // Only while the button's command works: not in the Cut state.
    model.Edit();
    EXPECT_FALSE(model.ZoomAtFrame(true));
}

TEST_F(EditorFixture, WheelZoomStepsOnlyWhereItsButtonIsOnAndOneStepANotch) {
    model.Open(9000.0f, 12000.0f);
    const float width = model.view.picture.width;
    model.ZoomWheel(60, 1000.0f, 1000.0f); // half a notch: nothing yet
    EXPECT_FLOAT_EQ(model.view.picture.width, width);
    model.ZoomWheel(60, 1000.0f, 1000.0f);
    EXPECT_FLOAT_EQ(model.view.picture.width, width * 1.1f);
    EXPECT_TRUE(model.buttons.enabled(EditorButton::Narrow));
    model.ZoomWheel(-240, 1000.0f, 1000.0f); // two notches back
    EXPECT_NEAR(model.view.picture.width, width * 1.1f * 0.9f * 0.9f, 0.01f);

    // Down to Narrow's limit: turning on changes nothing, Enlarge still works.
    while (model.buttons.enabled(EditorButton::Narrow))
        model.ZoomWheel(-120, 1000.0f, 1000.0f);
    const float smallest = model.view.picture.width;
    model.ZoomWheel(-120, 1000.0f, 1000.0f);
    EXPECT_FLOAT_EQ(model.view.picture.width, smallest);
    EXPECT_TRUE(model.ZoomAround(true, 1000.0f, 1000.0f));

    // In the Cut state nothing zooms and the frame keys do nothing.
    model.Edit();
    EXPECT_FALSE(model.ZoomAround(true, 1000.0f, 1000.0f));
    EXPECT_FALSE(model.MoveFrame(kavrel::FrameDirection::Up, 15.0f));
}
