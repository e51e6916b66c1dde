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

#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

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

    void click(const char* key) {
        window->tb_EditPhoto_ButtonClick(QString::fromLatin1(key));
    }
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
        {"natural size", [] {}},
        {"scrolled to a third", [&] {
             hs->setValue(hs->maximum() / 3);
             vs->setValue(vs->maximum() / 3 + 7);
         }},
        {"frame nudged off the 15-twip grid", [&] {
             nudge(Qt::Key_D, 1);
             nudge(Qt::Key_S, 2);
         }},
        {"enlarged once", [&] { click("Enlarge"); }},
        {"enlarged three times, scrolled to the end", [&] {
             click("Enlarge");
             click("Enlarge");
             hs->setValue(hs->maximum());
             vs->setValue(vs->maximum());
         }},
        {"nudged again", [&] {
             nudge(Qt::Key_A, 5);
             nudge(Qt::Key_W, 1);
         }},
        {"narrowed to below the natural size", [&] {
             for (int i = 0; i < 6; ++i)
                 click("Narrow");
             hs->setValue(hs->maximum() / 2 + 3);
         }},
        // Small enough that the picture, centred, ends inside the frame: its outline and the
        // view's background are in the photo as well.
        {"narrowed until the picture lies inside the frame", [&] {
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
