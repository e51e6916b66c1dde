// Auto-frame on the camera window's still, with a test camera filming a real portrait: the
// zoom is fixed, so the frame moves over the face and the window says how the examinee should
// move; the undo; the guides over the frame and the still, never in the saved photo.

#include "CaptureTestSupport.h"
#include "TestCamera.h"

#include "FrameGuides.h"
#include "FramingCommands.h"
#include "FramingNote.h"
#include "PictureBox.h"
#include "UShape.h"

#include "PhotoPathTarget.h"
#include "PhotoSaveCommand.h"

#include "Eventually.h"
#include "Portraits.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QAction>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

using namespace face::test;

// The portrait at `scale` with its top-left corner at `at` in a 352 x 288 camera frame.
Portrait filmed(double scale, QPointF at) {
    return Placed(GraceHopper(), QSize(352, 288), at, scale, PlainBackground(QSize(352, 288)));
}

class CaptureAutoFrame : public testing::Test {
protected:
    void open(const Portrait& scene) {
        ClearSettings();
        ASSERT_TRUE(m_folder.isValid());
        TestCameraOptions options;
        options.scene = scene.image;
        m_cameras.setOptions(options);
        delete m_window.data();
        m_window = new frmCapture(
            {std::make_shared<PhotoPathTarget>(m_folder.filePath(QStringLiteral("Student.jpg"))),
             [](SharedSaveTarget) {
             }});
        m_window->FormLoad();
        ASSERT_FALSE(m_window->IsErr);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    }
    void TearDown() override {
        delete m_window.data();
        EXPECT_EQ(m_dialogs.unexpectedDialogs(), 0);
    }
    void click(const char* key) { m_window->tb_Capture_ButtonClick(QString::fromLatin1(key)); }
    template <typename T> T* child(const char* name) const {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    FramingNote* note() const { return m_window->findChild<FramingNote*>(); }
    void autoFrame() {
        QTest::keyClick(m_window.data(), Qt::Key_F);
        const QStringList detecting{QString::fromUtf8(FramingCommands::DetectingText)};
        ASSERT_TRUE(Eventually([&] { return note()->lines() != detecting; }, true));
    }
    // A point of the camera frame in the window's pixels: the preview shows the frame at its
    // own size from the view's inner corner.
    QPointF onScreen(QPointF inFrame) const {
        auto* view = child<PictureBox>("pic_Capture");
        return QPointF(view->geometry().topLeft() +
                       QPoint(view->borderWidth(), view->borderWidth())) +
               inFrame;
    }

    ScriptedDialogs m_dialogs;
    TestCameraFactory m_cameras;
    EndProcessRecorder m_ends;
    QTemporaryDir m_folder;
    QPointer<frmCapture> m_window;
};

TEST_F(CaptureAutoFrame, MovesTheFrameOverTheFaceAndSaysHowTheExamineeShouldMove) {
    struct Case {
        const char* what;
        Portrait scene;
        QString last; // the note's last line
    };
    const std::vector<Case> cases = {
        {"head of the right size", filmed(0.475, {100, 30}),
         QString::fromUtf8(FramingCommands::FramedText)},
        {"too far away", filmed(0.39, {120, 40}), QStringLiteral("头部偏小：请考生靠近摄像头")},
        {"too close", filmed(0.6, {60, -10}), QStringLiteral("头部偏大：请考生离摄像头远一些")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.scene);
        // Without a still there is nothing to frame.
        QTest::keyClick(m_window.data(), Qt::Key_F);
        EXPECT_TRUE(note()->lines().front().startsWith(QStringLiteral("请先照相")));
        const CaptureRect before = m_window->framePlace();

        click("Camera");
        autoFrame();
        EXPECT_TRUE(note()->isVisible());
        EXPECT_TRUE(note()->lines().last().startsWith(c.last)) << qPrintable(note()->text());
        const CaptureRect after = m_window->framePlace();
        EXPECT_NE(after.left, before.left);
        EXPECT_EQ(after.width, before.width);
        // The still's box over the frame's new place; the eyes in the middle across, at 45 %.
        auto* still = child<PictureBox>("pic_Photo");
        EXPECT_EQ(still->geometry(), child<UShape>("us_Frame")->geometry());
        const QRect box = still->geometry();
        const QPointF eyes = onScreen(c.scene.eyes.middle());
        EXPECT_NEAR((eyes.x() - box.left()) / box.width(), 0.5, 0.03);
        EXPECT_NEAR((eyes.y() - box.top()) / box.height(), 0.45, 0.03);
        // The still under it is the camera's frame, where the preview showed it.
        EXPECT_EQ(m_window->renderPhoto().size(), QSize(150, 210));
        EXPECT_EQ(ReadSetting(keys::CameraFrameLeft, {}), SettingNumberText(after.left));
        EXPECT_EQ(ReadSetting(keys::CameraFrameTop, {}), SettingNumberText(after.top));

        // Ctrl+Z: back where it was, once.
        QTest::keyClick(m_window.data(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(m_window->framePlace(), before);
        EXPECT_EQ(ReadSetting(keys::CameraFrameLeft, {}), SettingNumberText(before.left));
        EXPECT_EQ(still->geometry().topLeft(),
                  TwipsToPixelRect(before.left, before.top, before.width, before.height,
                                   ScreenTwipsPerPixel())
                      .topLeft());
        EXPECT_FALSE(m_window->framingCommands()->undo()->isEnabled());
        EXPECT_FALSE(note()->isVisible());
    }
}

TEST_F(CaptureAutoFrame, AStillKeepsItsFramingWhenTheMirrorChangesOrTheCameraGoes) {
    open(filmed(0.475, {100, 30}));
    click("Camera");
    autoFrame();
    const CaptureRect place = m_window->framePlace();
    const QImage framed = m_window->renderPhoto();
    const auto again = [&](const char* after) {
        SCOPED_TRACE(after);
        QTest::keyClick(m_window.data(), Qt::Key_Z, Qt::ControlModifier);
        autoFrame();
        EXPECT_EQ(m_window->framePlace(), place);
        EXPECT_EQ(m_window->renderPhoto(), framed);
    };
    m_window->findChild<QAction*>(QStringLiteral("Mirror"))->trigger();
    again("the preview's mirror turned");
    m_cameras.unplug("test:0");
    ASSERT_FALSE(m_window->previewOn());
    again("the camera unplugged");
}

TEST_F(CaptureAutoFrame, GuidesLieOverTheFrameAndTheStillButNotInThePhoto) {
    open(filmed(0.475, {100, 30}));
    auto* guides = m_window->findChild<FrameGuides*>();
    ASSERT_NE(guides, nullptr);
    const QString path = m_folder.filePath(QStringLiteral("Student.jpg"));
    const auto saveStill = [&] {
        click("Camera");
        m_dialogs.answerSave(path);
        click("Save");
        EXPECT_EQ(m_dialogs.messageTexts().back(), QString::fromUtf8(SaveSucceededText));
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_FALSE(guides->isVisible());
    const QByteArray without = saveStill();

    QTest::keyClick(m_window.data(), Qt::Key_G);
    ASSERT_TRUE(guides->isVisible());
    EXPECT_EQ(guides->geometry(), child<UShape>("us_Frame")->geometry());
    click("Camera");
    EXPECT_TRUE(guides->isVisible());
    EXPECT_EQ(guides->geometry(), child<PictureBox>("pic_Photo")->geometry());
    click("Cancel");
    const QByteArray with = saveStill();
    ASSERT_FALSE(without.isEmpty());
    EXPECT_EQ(with, without);
    EXPECT_EQ(ReadSetting(keys::FramingGuides, {}), QStringLiteral("1"));
}

} // namespace
} // namespace kavrel::test
