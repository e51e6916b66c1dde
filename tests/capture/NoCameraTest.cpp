// The camera window with the real Qt Multimedia camera on a machine without one, as every CI
// machine is.

#include "CaptureTestSupport.h"
#include "ScriptedDialogs.h"

#include "Dialogs.h"

#include "EndProcess.h"
#include "frmCapture.h"
#include "frmWait.h"

#include <QCameraDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

// Records the owner of each box. While the editor is hidden for the hand-over, a box without
// an owner is the program's only window, and closing it would quit the program before the
// editor comes back.
class OwnerRecordingDialogs final : public Dialogs {
public:
    OwnerRecordingDialogs() { SetAppDialogs(this); }
    ~OwnerRecordingDialogs() override { SetAppDialogs(nullptr); }
    void message(QWidget* parent, const QString&, MessageIcon) override {
        owners.push_back(parent);
    }
    std::optional<QString> openFileName(QWidget*, const QString&) override { return {}; }
    std::optional<QString> saveFileName(QWidget*, const QString&, const QString&) override {
        return {};
    }
    std::vector<QWidget*> owners;
};

TEST(CameraWindowWithoutCamera, FormLoadLogsTellsTheOperatorAndFails) {
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "a camera is attached";
    ScriptedDialogs dialogs;
    EndProcessRecorder ends;
    RemoveErrorLog();

    auto* window = new frmCapture({});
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

TEST(CameraWindowWithoutCamera, TheMessageIsOwnedByTheHiddenCameraWindow) {
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "a camera is attached";
    OwnerRecordingDialogs dialogs;
    frmCapture window({});
    window.FormLoad();
    ASSERT_EQ(dialogs.owners.size(), 1u);
    EXPECT_EQ(dialogs.owners[0], &window);
}

} // namespace
} // namespace kavrel::test
