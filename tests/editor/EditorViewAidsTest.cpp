// What the editor shows to help the operator frame: the zoom and the picture's size, the fit on
// opening, the zoom keys about the frame, the outline of the red frame, and the note and the fit
// after a save.

#include "frmEditPhoto.h"

#include "FramingCommands.h"
#include "FramingNote.h"
#include "UShape.h"

#include "PhotoPathTarget.h"
#include "ProfileChooser.h"
#include "ProfileStore.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include "Eventually.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

class EditorViewAids : public testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        ASSERT_TRUE(folder.isValid());
        openWindow();
    }
    void TearDown() override {
        delete window.data();
        EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
    }
    void openWindow() {
        delete window.data();
        window = new frmEditPhoto(
            std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg"))));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
    }
    QString picture(QSize size, QRgb colour, const char* name) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = folder.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path, "BMP"));
        return path;
    }
    QAction* action(const char* name) const {
        return window->findChild<QAction*>(QString::fromLatin1(name));
    }
    QString zoomText() const {
        auto* zoom = window->findChild<QLabel*>(QStringLiteral("lbl_Zoom"));
        return zoom && zoom->isVisible() ? zoom->text() : QString();
    }
    QByteArray saveCut(const char* name) {
        action("Edit")->trigger();
        const QString path = folder.filePath(QString::fromLatin1(name));
        dialogs.answerSave(path);
        action("Save")->trigger();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ScriptedDialogs dialogs;
    QTemporaryDir folder;
    QPointer<frmEditPhoto> window;
};

// 打开时适合窗口 is off at first, so a picture opens at its natural size as it always did; on, a
// picture larger than the view opens fitted to it and a smaller one as it is. The corner of the
// view says the zoom and the picture's size.
TEST_F(EditorViewAids, APictureOpensFittedOnlyWhenAskedAndTheZoomAndSizeShow) {
    const QString large = picture({1200, 800}, qRgb(90, 120, 150), "large.bmp");
    const QString small = picture({200, 150}, qRgb(90, 120, 150), "small.bmp");
    EXPECT_EQ(zoomText(), QString()) << "no picture yet";
    QAction* fitOnOpen = action("FitOnOpen");
    ASSERT_NE(fitOnOpen, nullptr);
    EXPECT_TRUE(fitOnOpen->isCheckable());
    EXPECT_FALSE(fitOnOpen->isChecked());
    EXPECT_EQ(fitOnOpen->text(), QStringLiteral("打开时适合窗口"));

    window->OpenPictureFile(large);
    const PhotoView& view = window->model().view;
    EXPECT_FLOAT_EQ(view.picture.width, 1200 * 15.0f);
    EXPECT_EQ(zoomText(), QStringLiteral("100% · 1200 × 800"));

    fitOnOpen->trigger();
    EXPECT_EQ(ReadSetting(keys::FitOnOpen, QString()), QStringLiteral("1"));
    window->OpenPictureFile(large);
    EXPECT_LE(view.picture.width, view.VW + 0.01f);
    EXPECT_LE(view.picture.height, view.VH + 0.01f);
    EXPECT_TRUE(std::abs(view.picture.width - view.VW) < 0.01f ||
                std::abs(view.picture.height - view.VH) < 0.01f);
    const int percent = qRound(100.0 * view.picture.width / (1200 * 15.0));
    EXPECT_EQ(zoomText(), QStringLiteral("%1% · 1200 × 800").arg(percent));
    // Fitted as by 适合窗口: the frame stands on the picture, zoom in works.
    EXPECT_TRUE(action("Enlarge")->isEnabled());
    window->OpenPictureFile(small);
    EXPECT_FLOAT_EQ(view.picture.width, 200 * 15.0f);
    EXPECT_EQ(zoomText(), QStringLiteral("100% · 200 × 150"));

    // Remembered for the next window.
    openWindow();
    EXPECT_TRUE(action("FitOnOpen")->isChecked());
}

// The keys + and − zoom about the frame's centre, also when the picture is scrolled; the
// buttons keep their rule.
TEST_F(EditorViewAids, TheZoomKeysKeepThePartUnderTheFrameUnderIt) {
    window->OpenPictureFile(picture({1200, 800}, qRgb(90, 120, 150), "large.bmp"));
    window->findChild<QWidget*>(QStringLiteral("hs_Photo"))->setProperty("value", 2000);
    window->findChild<QWidget*>(QStringLiteral("vs_Photo"))->setProperty("value", 1500);
    const QPointF before = window->model().FramedPart().center();
    QTest::keyClick(window.data(), Qt::Key_Plus);
    QTest::keyClick(window.data(), Qt::Key_Plus);
    QTest::keyClick(window.data(), Qt::Key_Minus);
    const PhotoView& view = window->model().view;
    EXPECT_FLOAT_EQ(view.picture.width, float(1200 * 15.0 * 1.1 * 1.1 * 0.9));
    const QPointF after = window->model().FramedPart().center();
    EXPECT_NEAR(after.x(), before.x(), 1.5 * view.VW / 500.0 / view.picture.width);
    EXPECT_NEAR(after.y(), before.y(), 1.5 * view.VH / 500.0 / view.picture.height);

    const int hs = view.hs.value;
    action("Enlarge")->trigger();
    EXPECT_EQ(view.hs.value, hs) << "the button keeps the bar's value";
}

// A thin white line just outside and just inside the red one shows the frame over a red
// picture; 红框衬线 turns it off, and the photo is the same either way.
TEST_F(EditorViewAids, AnOutlineShowsTheFrameOverRedAndLeavesThePhotoAlone) {
    constexpr QRgb red = qRgb(220, 30, 20);
    window->OpenPictureFile(picture({640, 480}, red, "red.bmp"));
    auto* frame = window->findChild<UShape*>(QStringLiteral("us_Photo"));
    ASSERT_NE(frame, nullptr);
    QAction* outline = action("FrameOutline");
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(outline->isChecked());
    EXPECT_TRUE(frame->outlined());

    const auto pixelAt = [this](QPoint point) {
        return window->grab().toImage().pixel(point);
    };
    const QRect placed = frame->geometry();
    const QPoint outside = window->centralWidget()->mapTo(
        window.data(), placed.topLeft() + QPoint(placed.width() / 2, -1));
    const QPoint onLine = outside + QPoint(0, 2);
    // The first pixel inside the top line.
    const QRegion lines = frame->lineRegion();
    int lineRows = 0;
    while (lines.contains(QPoint(placed.width() / 2, lineRows)))
        ++lineRows;
    const QPoint inside = outside + QPoint(0, 1 + lineRows);
    EXPECT_EQ(pixelAt(outside), UShape::OutlineColour);
    EXPECT_EQ(pixelAt(onLine), qRgb(255, 0, 0));
    EXPECT_EQ(pixelAt(inside), UShape::OutlineColour);
    EXPECT_EQ(pixelAt(inside + QPoint(0, 1)), red);
    action("Edit")->trigger();
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("FrameOutline"))->isVisible())
        << "the outline goes with the frame while the cut is shown";
    action("Delete")->trigger();
    const QByteArray with = saveCut("with.jpg");
    ASSERT_FALSE(with.isEmpty());

    outline->trigger();
    EXPECT_FALSE(frame->outlined());
    EXPECT_EQ(ReadSetting(keys::FrameOutline, QString()), QStringLiteral("0"));
    EXPECT_EQ(pixelAt(outside), red);
    EXPECT_EQ(pixelAt(inside), red);
    EXPECT_EQ(saveCut("without.jpg"), with);
}

// A new picture takes the note of the one before away, also at the same size, zoom and frame;
// after a save 适合窗口 works again.
TEST_F(EditorViewAids, ANewPictureClearsTheNoteAndAfterASaveFitWorks) {
    window->OpenPictureFile(picture({1200, 800}, qRgb(90, 120, 150), "large.bmp"));
    // No face on a plain picture: the note says so, and stays while the framing stands.
    QTest::keyClick(window.data(), Qt::Key_F);
    auto* note = window->findChild<FramingNote*>();
    ASSERT_NE(note, nullptr);
    const QStringList detecting{QString::fromUtf8(FramingCommands::DetectingText)};
    ASSERT_TRUE(Eventually([&] { return !note->lines().isEmpty() && note->lines() != detecting; },
                           true, 20000));
    ASSERT_TRUE(note->isVisible());
    window->OpenPictureFile(picture({1200, 800}, qRgb(150, 120, 90), "other.bmp"));
    EXPECT_FALSE(note->isVisible());

    saveCut("saved.jpg");
    ASSERT_TRUE(action("Fit")->isEnabled());
    QTest::keyClick(window.data(), Qt::Key_0);
    const PhotoView& view = window->model().view;
    EXPECT_LE(view.picture.width, view.VW + 0.01f);
    EXPECT_TRUE(action("Enlarge")->isEnabled());
}

// The least width follows the toolbar when a button of it grows, as the profile chooser does
// with a longer name where the style shows it: every button stays on the row.
TEST_F(EditorViewAids, TheLeastWidthFollowsAToolbarThatGrows) {
    PhotoProfile wide = PresetProfiles()[0];
    wide.name = QStringLiteral("很长很长的名字的自定义规格");
    StoreUserProfile(wide);
    auto* bar = window->findChild<QToolBar*>(QStringLiteral("tb_EditPhoto"));
    auto* chooser = qobject_cast<QToolButton*>(bar->widgetForAction(action("Profile")));
    ASSERT_NE(chooser, nullptr);
    const int before = bar->sizeHint().width();
    chooser->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ASSERT_TRUE(window->profileChooser()->choose(wide.name));
    ASSERT_GT(bar->sizeHint().width(), before + 50);
    EXPECT_TRUE(
        Eventually([&] { return window->minimumSize().width() >= bar->sizeHint().width(); }, true));
    EXPECT_GE(window->minimumWidth(), float(bar->sizeHint().width()) * 15.0f);
    window->resize(100, 100);
    QTest::qWait(20);
    EXPECT_GE(window->width(), bar->sizeHint().width());
    auto* more = bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(more == nullptr || !more->isVisible()) << "buttons moved into the » menu";
}

} // namespace
} // namespace kavrel::test
