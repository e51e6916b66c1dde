// The photo as the photo layer renders it against the view's own pixels: at the built-in
// output the rendered photo must be the grab of the cut, pixel for pixel, wherever the picture
// is zoomed and scrolled and wherever the frame stands.

#include "frmEditPhoto.h"

#include "GrabWindowPicture.h"
#include "PhotoImage.h"
#include "PictureBox.h"
#include "ProfileChooser.h"
#include "UShape.h"

#include "PhotoPathTarget.h"
#include "ProfileStore.h"

#include "Eventually.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>

using namespace kavrel;

namespace {

// Sharp detail at every pixel (so that a photo one pixel off, or sampled differently, differs
// everywhere), with a transparent-free 32-bit format as most opened pictures have.
QImage detailedPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 37 + y * 11) & 0xFF, int(128 + 120 * std::sin(x * 0.7 + y * 0.3)),
                           ((x ^ y) * 5) & 0xFF);
    }
    return picture;
}

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

class RenderedPhoto : public testing::Test {
protected:
    void SetUp() override {
        test::ClearSettings();
        ASSERT_TRUE(folder.isValid());
        picturePath = folder.filePath(QStringLiteral("examinee.bmp"));
        ASSERT_TRUE(detailedPicture(1200, 900).save(picturePath, "BMP"));
        window = new frmEditPhoto(
            std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg"))));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        dialogs.answerOpen(picturePath);
        click("Open");
    }
    void TearDown() override { delete window.data(); }

    void click(const char* key) { window->tb_EditPhoto_ButtonClick(QString::fromLatin1(key)); }
    template <typename T> T* control(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    void nudge(Qt::Key key, int times) {
        auto* frame = control<UShape>("us_Photo");
        frame->setFocus();
        for (int i = 0; i < times; ++i)
            QTest::keyClick(frame, key);
    }
    // Cuts, compares the rendered photo with the grab of the cut, and drops the cut again.
    int cutAndCompare() {
        click("Edit");
        auto* cut = control<PictureBox>("pic_StuPhoto");
        EXPECT_TRUE(cut->isVisible());
        const QImage grab = GrabWindowPicture(cut);
        const QImage rendered = window->renderPhoto();
        EXPECT_EQ(rendered.size(), window->profile().pixels);
        const int differing = differingPixels(rendered, grab);
        click("Delete");
        return differing;
    }

    test::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    QString picturePath;
    QPointer<frmEditPhoto> window;
};

TEST_F(RenderedPhoto, EqualsTheGrabOfTheCutAtEveryZoomScrollAndFramePlace) {
    ASSERT_TRUE(window->profile().builtIn);
    auto* hs = control<QScrollBar>("hs_Photo");
    auto* vs = control<QScrollBar>("vs_Photo");
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"natural size",
         [] {
         }},
        {"scrolled to a third",
         [&] {
             hs->setValue(hs->maximum() / 3);
             vs->setValue(vs->maximum() / 3 + 7);
         }},
        {"frame nudged off the 15-twip grid",
         [&] {
             nudge(Qt::Key_D, 1);
             nudge(Qt::Key_S, 2);
         }},
        {"enlarged once",
         [&] {
             click("Enlarge");
         }},
        {"enlarged three times, scrolled to the end",
         [&] {
             click("Enlarge");
             click("Enlarge");
             hs->setValue(hs->maximum());
             vs->setValue(vs->maximum());
         }},
        {"nudged again",
         [&] {
             nudge(Qt::Key_A, 5);
             nudge(Qt::Key_W, 1);
         }},
        {"narrowed to below the natural size",
         [&] {
             for (int i = 0; i < 6; ++i)
                 click("Narrow");
             hs->setValue(hs->maximum() / 2 + 3);
         }},
        // Small enough that the picture, centred, ends inside the frame: its outline and the
        // view's background are in the photo as well.
        {"narrowed until the picture lies inside the frame",
         [&] {
             while (window->findChild<QAction*>(QStringLiteral("Narrow"))->isEnabled())
                 click("Narrow");
         }},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(cutAndCompare(), 0) << step.what;
    }
    // The last step really put the picture's edge under the frame.
    click("Edit");
    const QRect pictureInCut(control<PhotoImage>("img_StuPhoto")->pos(),
                             control<PhotoImage>("img_StuPhoto")->size());
    EXPECT_FALSE(pictureInCut.contains(QRect(0, 0, 148, 208)));
    click("Delete");
}

// Without the ring the box has no border: the photo is the picture to its edges, still what the
// cut shows.
TEST_F(RenderedPhoto, WithoutTheRingEqualsTheBorderlessCut) {
    PhotoProfile own;
    own.name = QStringLiteral("无框");
    own.pixels = QSize(150, 210);
    StoreUserProfile(own);
    ASSERT_TRUE(window->profileChooser()->choose(own.name));
    EXPECT_EQ(control<PictureBox>("pic_StuPhoto")->borderWidth(), 0);
    click("Enlarge");
    nudge(Qt::Key_D, 2);
    EXPECT_EQ(cutAndCompare(), 0);
}

} // namespace

namespace {

QAction* toolbarAction(QWidget* window, const char* key) {
    return window->findChild<QAction*>(QString::fromLatin1(key));
}

TEST_F(RenderedPhoto, TheChooserFollowsTheSpecifiedButtonsAndShowsTheProfileInUse) {
    const QList<QAction*> actions =
        window->findChild<QToolBar*>(QStringLiteral("tb_EditPhoto"))->actions();
    ASSERT_GE(actions.size(), 9);
    EXPECT_EQ(actions[7]->objectName(), QStringLiteral("Exit"));
    QAction* chooser = actions.back();
    EXPECT_EQ(chooser->objectName(), QStringLiteral("Profile"));
    EXPECT_EQ(chooser->text(), QStringLiteral("默认"));
    EXPECT_TRUE(chooser->toolTip().endsWith(QStringLiteral("(P)")));
    QStringList offered;
    for (QAction* item : window->profileChooser()->menu()->actions())
        if (item->isCheckable() && item->objectName().startsWith(QStringLiteral("Profile:")))
            offered << item->objectName();
    EXPECT_EQ(offered,
              (QStringList{"Profile:默认", "Profile:一寸", "Profile:小二寸", "Profile:二寸"}));
    // The window has its icon (from the resources that exist).
    EXPECT_FALSE(window->windowIcon().pixmap(32).isNull());
}

// A photo larger than the view: the frame takes its aspect at a scale that fits, keeps its
// centre, and the saved photo has the profile's pixels, rendered from the picture itself.
TEST_F(RenderedPhoto, ALargeProfileFramesAtAScaleThatFitsAndSavesItsOwnPixelSize) {
    const TwipsRect before = window->model().frame.frame;
    toolbarAction(window, "Enlarge")->trigger();
    ASSERT_TRUE(window->profileChooser()->choose(QStringLiteral("二寸")));
    EXPECT_EQ(toolbarAction(window, "Profile")->text(), QStringLiteral("二寸"));
    EXPECT_EQ(ReadSetting(keys::ChosenProfile, {}), QStringLiteral("二寸"));

    const TwipsRect& frame = window->model().frame.frame;
    const PhotoView& view = window->model().view;
    EXPECT_LT(frame.height, 579.0f * 15.0f); // the default window's view is not that tall
    EXPECT_LE(frame.height, view.box.height - 60.0f);
    EXPECT_NEAR(frame.width / frame.height, 413.0 / 579.0, 1e-4);
    // Across there is room: the centre stays. Down the frame nearly fills the view, and the drop
    // rules hold it inside.
    EXPECT_NEAR(frame.left + frame.width / 2, before.left + before.width / 2, 1.0f);
    EXPECT_GE(frame.top, view.box.top + 30.0f);
    EXPECT_LE(frame.top + frame.height, view.box.top + view.box.height - 15.0f);
    EXPECT_EQ(ReadSetting(keys::EditorFrameTop, {}), SettingNumberText(frame.top));

    click("Edit");
    auto* cut = control<PictureBox>("pic_StuPhoto");
    ASSERT_TRUE(cut->isVisible());
    EXPECT_EQ(cut->borderWidth(), 0);
    const QImage shown = GrabWindowPicture(cut);
    const QImage rendered = window->renderPhoto();
    ASSERT_EQ(rendered.size(), QSize(413, 579));
    // The photo is what the frame showed, at more pixels: brought down to the frame's size on
    // screen it matches the cut closely.
    const QImage reduced =
        rendered.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double error = 0;
    for (int y = 2; y < shown.height() - 2; ++y)
        for (int x = 2; x < shown.width() - 2; ++x)
            error += std::abs(qGray(reduced.pixel(x, y)) - qGray(shown.pixel(x, y)));
    error /= double(shown.width() - 4) * (shown.height() - 4);
    EXPECT_LT(error, 12.0);

    dialogs.answerSave(folder.filePath(QStringLiteral("large.jpg")));
    click("Save");
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    QImageReader reader(folder.filePath(QStringLiteral("large.jpg")));
    const QImage saved = reader.read();
    ASSERT_EQ(saved.size(), QSize(413, 579));
    EXPECT_EQ(saved.dotsPerMeterX(), 11811); // 300 dpi
    EXPECT_TRUE(control<UShape>("us_Photo")->isVisible());
}

TEST_F(RenderedPhoto, ChoosingAProfileWhileCutGoesBackToFramingAndIsRememberedByTheNextWindow) {
    click("Edit");
    ASSERT_TRUE(control<PictureBox>("pic_StuPhoto")->isVisible());
    ASSERT_TRUE(window->profileChooser()->choose(QStringLiteral("一寸")));
    EXPECT_FALSE(control<PictureBox>("pic_StuPhoto")->isVisible());
    EXPECT_TRUE(control<UShape>("us_Photo")->isVisible());
    EXPECT_TRUE(toolbarAction(window, "Edit")->isEnabled());
    EXPECT_FALSE(toolbarAction(window, "Save")->isEnabled());

    frmEditPhoto next(window->saveTarget());
    EXPECT_EQ(next.profile().name, QStringLiteral("一寸"));
    const TwipsRect& frame = next.model().frame.frame;
    EXPECT_NEAR(frame.width / frame.height, 295.0 / 413.0, 1e-4);
    // Back to the built-in output: the specified frame again.
    ASSERT_TRUE(window->profileChooser()->choose(QStringLiteral("默认")));
    EXPECT_EQ(window->model().frame.frame.width, 2250.0f);
    EXPECT_EQ(window->model().frame.frame.height, 3150.0f);
    EXPECT_EQ(control<PictureBox>("pic_StuPhoto")->borderWidth(), 1);
}

} // namespace

namespace {

TEST_F(RenderedPhoto, AResizedViewFitsALargeProfilesFrameAgainButNeverTheBuiltIn) {
    window->resize(1100, 900);
    ASSERT_TRUE(test::Eventually([&] { return window->size(); }, QSize(1100, 900)));
    EXPECT_EQ(window->model().frame.frame.height, 3150.0f);

    ASSERT_TRUE(window->profileChooser()->choose(QStringLiteral("二寸")));
    // Room enough now: the frame is the photo's own pixel size.
    EXPECT_EQ(window->model().frame.frame.width, 413.0f * 15.0f);
    EXPECT_EQ(window->model().frame.frame.height, 579.0f * 15.0f);
    window->resize(700, 500);
    ASSERT_TRUE(test::Eventually([&] { return window->size(); }, QSize(700, 500)));
    const TwipsRect& frame = window->model().frame.frame;
    EXPECT_LT(frame.height, 579.0f * 15.0f);
    EXPECT_LE(frame.height, window->model().view.box.height - 60.0f);
    EXPECT_NEAR(frame.width / frame.height, 413.0 / 579.0, 1e-4);
    // Its photo keeps the profile's pixel size.
    click("Edit");
    EXPECT_EQ(window->renderPhoto().size(), QSize(413, 579));
}

} // namespace
