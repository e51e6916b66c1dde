#include "MultimediaCaptureDevice.h"
#include "PictureBox.h"
#include "ScriptedDialogs.h"
#include "TestCamera.h"

#include <QCameraDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <ostream>

namespace kavrel::test {
namespace {

constexpr int Never = 1000;

struct StartCase {
    const char* name;
    TestCameraOptions options;
    bool started;
    int connectAttempts;
    int previewsCreated;
    QSize frameSize; // of the running preview
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class StartCameraPreviewTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartCameraPreviewTest, ConnectsRetriesAndAsksForTheSizeOnce) {
    const StartCase& c = GetParam();
    PictureBox view(PictureBox::Border::Sunken3D);
    view.resize(355, 291);
    auto log = std::make_shared<TestCameraLog>();
    TestCamera camera(c.options, log);

    EXPECT_EQ(camera.StartCameraPreview(&view), c.started);
    EXPECT_EQ(log->connectAttempts, c.connectAttempts);
    EXPECT_EQ(log->previewsCreated, c.previewsCreated);
    if (!c.started) {
        // Nothing is left in the view.
        EXPECT_EQ(camera.previewHost(), nullptr);
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("CapturePreview")), nullptr);
        EXPECT_FALSE(log->running);
        return;
    }
    // The preview sits at the view's inner corner at the frame's own size, clipped by the view.
    QWidget* host = camera.previewHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->parentWidget(), &view);
    EXPECT_EQ(host->geometry(), view.contentsRect());
    ASSERT_NE(camera.preview(), nullptr);
    EXPECT_EQ(camera.preview()->geometry(), QRect(QPoint(0, 0), c.frameSize));
    EXPECT_EQ(camera.GrabCameraFrame().size(), c.frameSize);

    EXPECT_TRUE(camera.StopCameraPreview());
    EXPECT_EQ(camera.previewHost(), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("CapturePreview")), nullptr);
    EXPECT_EQ(log->previewsDestroyed, log->previewsCreated);
    EXPECT_TRUE(camera.GrabCameraFrame().isNull());
}

const QSize Cif{352, 288};
const QSize Vga{640, 480};

INSTANTIATE_TEST_SUITE_P(
    Cases, StartCameraPreviewTest,
    testing::Values(
        StartCase{"AlreadyCif", {}, true, 1, 1, Cif},
        StartCase{"OtherSizeChangedOnce", {.nativeSize = Vga}, true, 2, 2, Cif},
        StartCase{
            "OtherSizeNotOffered", {.nativeSize = Vga, .offersWantedSize = false}, true, 1, 1, Vga},
        StartCase{"FirstConnectionFailsOnly", {.failingAttempts = 1}, true, 2, 1, Cif},
        StartCase{"NineRetriesThenSuccess", {.failingAttempts = 9}, true, 10, 1, Cif},
        StartCase{"NeverConnects", {.failingAttempts = Never}, false, 10, 1, {}},
        StartCase{"SecondConnectionFails",
                  {.failReconnection = true, .nativeSize = Vga},
                  false,
                  11,
                  2,
                  {}},
        StartCase{"NoCamera", {.noCamera = true}, false, 0, 0, {}}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(CaptureDevice, StatusMessagesShowOnlyWhileThePreviewRuns) {
    ScriptedDialogs dialogs;
    QWidget view;
    view.resize(352, 288);
    TestCamera camera;
    camera.reportStatus(QStringLiteral("before"));
    ASSERT_TRUE(camera.StartCameraPreview(&view));
    camera.reportStatus(QStringLiteral("驱动程序报告错误"));
    camera.StopCameraPreview();
    camera.reportStatus(QStringLiteral("after"));

    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("驱动程序报告错误"));
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Information);
}

TEST(CaptureDevice, GrabReturnsTheFrameShownNow) {
    QWidget view;
    view.resize(400, 300);
    TestCamera camera;
    ASSERT_TRUE(camera.StartCameraPreview(&view));
    camera.advance(3);
    const QImage frame = camera.GrabCameraFrame();
    EXPECT_EQ(frame, TestCamera::PatternFrame(QSize(352, 288), 3));
    // What the preview widget paints is the same frame.
    EXPECT_EQ(camera.preview()->grab().toImage().convertToFormat(QImage::Format_RGB32), frame);
}

// The machine the tests run on has no camera (CI never has one): the real implementation
// must fail at once and leave nothing behind.
TEST(MultimediaCaptureDevice, WithoutACameraFailsAndLeavesNoPreview) {
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "a camera is attached";
    PictureBox view(PictureBox::Border::Sunken3D);
    view.resize(355, 291);
    const int childrenBefore = static_cast<int>(view.children().size());
    MultimediaCaptureDevice camera;
    EXPECT_FALSE(camera.StartCameraPreview(&view));
    EXPECT_EQ(camera.previewHost(), nullptr);
    EXPECT_EQ(static_cast<int>(view.children().size()), childrenBefore);
    EXPECT_TRUE(camera.GrabCameraFrame().isNull());
    EXPECT_TRUE(camera.StopCameraPreview());
}

TEST(CreateCaptureDevice, UsesTheInstalledFactoryUntilItIsRemoved) {
    {
        TestCameraFactory factory;
        const auto device = CreateCaptureDevice();
        EXPECT_NE(dynamic_cast<TestCamera*>(device.get()), nullptr);
        EXPECT_EQ(factory.log().devicesMade, 1);
    }
    const auto device = CreateCaptureDevice();
    EXPECT_NE(dynamic_cast<MultimediaCaptureDevice*>(device.get()), nullptr);
}

} // namespace
} // namespace kavrel::test
