// The camera window's photo through the photo layer: at the built-in output the rendered still
// is the grab of pic_Photo pixel for pixel; another profile gets its aspect, a frame that fits
// the preview and a photo of its own pixel size.

#include "CaptureTestSupport.h"
#include "TestCamera.h"

#include "GrabWindowPicture.h"
#include "PictureBox.h"
#include "ProfileChooser.h"
#include "UShape.h"

#include "PhotoPathTarget.h"

#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QAction>
#include <QImageReader>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

class CaptureProfile : public testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        ASSERT_TRUE(m_folder.isValid());
        m_window = new frmCapture(
            {std::make_shared<PhotoPathTarget>(m_folder.filePath(QStringLiteral("Student.jpg"))),
             [](SharedSaveTarget) {
             }});
        m_window->FormLoad();
        ASSERT_FALSE(m_window->IsErr);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    }
    void TearDown() override { delete m_window.data(); }

    void click(const char* key) { m_window->tb_Capture_ButtonClick(QString::fromLatin1(key)); }
    PictureBox* photoBox() const {
        return m_window->findChild<PictureBox*>(QStringLiteral("pic_Photo"));
    }
    void dragFrame(QPoint by) {
        auto* frame = m_window->findChild<UShape*>(QStringLiteral("us_Frame"));
        QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(2, 2) + by);
    }

    ScriptedDialogs m_dialogs;
    TestCameraFactory m_cameras;
    EndProcessRecorder m_ends;
    QTemporaryDir m_folder;
    QPointer<frmCapture> m_window;
};

TEST_F(CaptureProfile, TheRenderedStillEqualsTheGrabOfTheStillsBox) {
    for (const QPoint by : {QPoint(0, 0), QPoint(-37, 11), QPoint(53, -29)}) {
        dragFrame(by);
        click("Camera");
        const QImage grab = GrabWindowPicture(photoBox());
        const QImage rendered = m_window->renderPhoto();
        ASSERT_EQ(rendered.size(), QSize(150, 210));
        EXPECT_EQ(rendered, grab) << by.x() << ',' << by.y();
        click("Cancel");
    }
}

TEST_F(CaptureProfile, AProfileFramesInsideThePreviewAndSavesItsPixelSize) {
    const CaptureRect before = m_window->framePlace();
    ASSERT_TRUE(m_window->profileChooser()->choose(QStringLiteral("一寸")));
    const CaptureRect frame = m_window->framePlace();
    const CaptureRect& view = capture_layout::pic_Capture;
    EXPECT_NEAR(frame.width / frame.height, 295.0 / 413.0, 1e-4);
    EXPECT_LE(frame.height, view.height);
    EXPECT_NEAR(frame.left + frame.width / 2, before.left + before.width / 2, 0.01f);
    EXPECT_GE(frame.top, view.top);
    EXPECT_LE(frame.top + frame.height, view.top + view.height);
    EXPECT_EQ(ReadSetting(keys::CameraFrameLeft, {}), SettingNumberText(frame.left));
    EXPECT_EQ(photoBox()->borderWidth(), 0);

    click("Camera");
    m_dialogs.answerSave(m_folder.filePath(QStringLiteral("still.jpg")));
    click("Save");
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    const QImage saved = QImageReader(m_folder.filePath(QStringLiteral("still.jpg"))).read();
    ASSERT_EQ(saved.size(), QSize(295, 413));
    // The still's own pixels, enlarged: the camera pattern where the frame stood.
    const QImage still = m_window->still();
    const double scale = double(frame.width) / 15.0 / 295.0;
    const auto* preview = m_cameras.camera()->preview();
    const QPoint origin =
        photoBox()->mapTo(m_window, QPoint()) - preview->mapTo(m_window, QPoint());
    double error = 0;
    int count = 0;
    for (int y = 20; y < 400; y += 7)
        for (int x = 20; x < 280; x += 7, ++count)
            error += std::abs(qGray(saved.pixel(x, y)) -
                              qGray(still.pixel(origin.x() + int((x + 0.5) * scale),
                                                origin.y() + int((y + 0.5) * scale))));
    EXPECT_LT(error / count, 10.0);
}

} // namespace
} // namespace kavrel::test
