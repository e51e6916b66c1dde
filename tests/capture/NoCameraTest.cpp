// The camera window with the real Qt Multimedia camera on a machine without one, as every CI
// machine is.

#include "CaptureTestSupport.h"
#include "ScriptedDialogs.h"

#include "EndProcess.h"
#include "frmCapture.h"
#include "frmWait.h"

#include <QCameraDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

TEST(CameraWindowWithoutCamera, FormLoadLogsTellsTheOperatorAndFails) {
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "a camera is attached";
    ScriptedDialogs dialogs;
    EndProcessRecorder ends;
    RemoveErrorLog();

    auto* window = new frmCapture;
    window->FormLoad();
    EXPECT_TRUE(window->IsErr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->previewOn());
    EXPECT_FALSE(frmWait::instance().isVisible());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("无法连接到摄像头设备，请确认是否安装了摄像头及能正确使用！"));
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Warning);
    const QString log = ReadErrorLog();
    EXPECT_TRUE(log.contains(
        QStringLiteral("[frmCapture.FormLoad]  \r\n无法连接到摄像头设备，请确认是否安装了摄像头及能"
                       "正确使用\r\n")))
        << log.toStdString();
    delete window;
    EXPECT_EQ(ends.calls(), 0);
}

} // namespace
} // namespace kavrel::test
