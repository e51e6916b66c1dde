// The hand-over between the editor and the camera window, with the real windows on both sides:
// one of them on screen at a time, a fresh window with its settings read anew at every turn,
// and the process ending only when a window with its exit flag goes.

#include "CaptureTestSupport.h"
#include "ScriptedDialogs.h"
#include "TestCamera.h"

#include "PhotoImage.h"
#include "PhotoPathTarget.h"
#include "Settings.h"
#include "UShape.h"
#include "frmCapture.h"
#include "frmEditPhoto.h"

#include <QAction>
#include <QApplication>
#include <QCameraDevice>
#include <QImage>
#include <QMediaDevices>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace kavrel::test {
namespace {

void trigger(QWidget* window, const char* key) {
    auto* action = window->findChild<QAction*>(QString::fromLatin1(key));
    ASSERT_NE(action, nullptr) << key;
    action->trigger();
    // Closed windows are deleted later; let that happen so each turn starts clean.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class HandOver : public testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        RemoveErrorLog();
    }
    void TearDown() override {
        DeletePhotoWindows();
        EXPECT_EQ(m_dialogs.unexpectedDialogs(), 0);
    }

    // The one window on screen, checked to be alone.
    frmEditPhoto* onlyEditor() {
        EXPECT_TRUE(VisibleWindows<frmCapture>().isEmpty());
        const auto editors = VisibleWindows<frmEditPhoto>();
        EXPECT_EQ(editors.size(), 1);
        return editors.isEmpty() ? nullptr : editors.first();
    }
    frmCapture* onlyCamera() {
        EXPECT_TRUE(VisibleWindows<frmEditPhoto>().isEmpty());
        const auto cameras = VisibleWindows<frmCapture>();
        EXPECT_EQ(cameras.size(), 1);
        return cameras.isEmpty() ? nullptr : cameras.first();
    }

    // The first editor, as start-up opens it, with the program's one save target.
    void openFirstEditor() {
        m_target = std::make_shared<PhotoPathTarget>(QStringLiteral("Student.jpg"));
        frmEditPhoto::OpenNew(m_target);
    }

    ScriptedDialogs m_dialogs;
    EndProcessRecorder m_ends;
    SharedSaveTarget m_target;
};

TEST_F(HandOver, CameraThenEditThenCameraAgainWithSettingsReadAfresh) {
    TestCameraFactory cameras;
    openFirstEditor();
    frmEditPhoto* editor = onlyEditor();
    ASSERT_NE(editor, nullptr);

    trigger(editor, "Camera");
    frmCapture* camera = onlyCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(cameras.log().running);
    // One save target goes from window to window: a file chosen in either is the other's too.
    EXPECT_EQ(camera->saveTarget(), m_target);
    EXPECT_EQ(ReadSetting(keys::Type, QString()), QStringLiteral("1"));

    // What the next windows must read when they load.
    WriteSetting(keys::WinWidth, QStringLiteral("9000"));
    WriteSetting(keys::CameraFrameTop, QStringLiteral("500"));
    WriteSetting(keys::CameraFrameLeft, QStringLiteral("700"));

    trigger(camera, "Edit");
    EXPECT_FALSE(cameras.log().running); // the unload stopped the preview
    editor = onlyEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FLOAT_EQ(editor->windowWidth(), 9000.0f);
    EXPECT_EQ(editor->saveTarget(), m_target);
    EXPECT_EQ(ReadSetting(keys::Type, QString()), QStringLiteral("0"));

    trigger(editor, "Camera");
    camera = onlyCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(cameras.log().devicesMade, 2);
    EXPECT_TRUE(cameras.log().running);
    EXPECT_FLOAT_EQ(camera->framePlace().top, 500.0f);
    EXPECT_FLOAT_EQ(camera->framePlace().left, 700.0f);

    EXPECT_EQ(m_ends.calls(), 0);
    EXPECT_TRUE(m_dialogs.messages().empty());
}

struct EndCase {
    const char* name;
    bool fromCamera;
    const char* key; // nullptr: the close box
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class HandOverEnd : public HandOver, public testing::WithParamInterface<EndCase> {};

TEST_P(HandOverEnd, LeavingEitherWindowEndsTheProcessAndStopsThePreview) {
    TestCameraFactory cameras;
    openFirstEditor();
    // Editor -> camera -> editor, so that both windows have been handed over to once.
    trigger(onlyEditor(), "Camera");
    trigger(onlyCamera(), "Edit");
    QWidget* window = onlyEditor();
    if (GetParam().fromCamera) {
        trigger(window, "Camera");
        window = onlyCamera();
    }
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(m_ends.calls(), 0);

    if (GetParam().key) {
        trigger(window, GetParam().key);
    } else {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(m_ends.calls(), 1);
    EXPECT_FALSE(cameras.log().running);
    EXPECT_EQ(cameras.log().previewsDestroyed, cameras.log().previewsCreated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOverEnd,
    testing::Values(EndCase{"EditorExit", false, "Exit"}, EndCase{"EditorCloseBox", false, nullptr},
                    EndCase{"CameraExit", true, "Exit"}, EndCase{"CameraCloseBox", true, nullptr}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// No test camera: the real Qt Multimedia camera on a machine without one.
TEST_F(HandOver, WithoutACameraTheEditorComesBackAsItWas) {
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "a camera is attached";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pictureFile = folder.filePath(QStringLiteral("examinee.bmp"));
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(qRgb(40, 120, 200));
    ASSERT_TRUE(picture.save(pictureFile, "BMP"));

    openFirstEditor();
    frmEditPhoto* editor = onlyEditor();
    ASSERT_NE(editor, nullptr);
    m_dialogs.answerOpen(pictureFile);
    trigger(editor, "Open");
    auto* frame = editor->findChild<UShape*>(QStringLiteral("us_Photo"));
    auto* image = editor->findChild<PhotoImage*>(QStringLiteral("img_Photo"));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(image, nullptr);
    const QRect frameBefore = frame->geometry();
    const QRect imageBefore = image->geometry();
    ASSERT_EQ(image->pictureSize(), QSize(640, 480));
    m_dialogs.clear();

    trigger(editor, "Camera");
    EXPECT_EQ(onlyEditor(), editor);
    EXPECT_EQ(
        m_dialogs.messageTexts(),
        QStringList{QStringLiteral("无法连接到摄像头设备，请确认是否安装了摄像头及能正确使用！")});
    EXPECT_TRUE(ReadErrorLog().contains(QStringLiteral("[frmCapture.FormLoad]")));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->geometry(), frameBefore);
    EXPECT_EQ(image->geometry(), imageBefore);
    EXPECT_EQ(image->pictureSize(), QSize(640, 480));
    EXPECT_TRUE(editor->IsExitApp);
    EXPECT_EQ(m_ends.calls(), 0);
    // The failed camera window is gone, not left hidden.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<frmCapture*>(widget), nullptr);
}

} // namespace
} // namespace kavrel::test
