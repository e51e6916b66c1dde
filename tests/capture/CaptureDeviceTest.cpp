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

// A camera that starts but never sends a frame is given up within the start's time limit,
// counting each attempt, instead of waiting 3 s for each of ten attempts.
TEST(CaptureDevice, ACameraThatSendsNothingFailsWithinTheTimeLimit) {
    PictureBox view(PictureBox::Border::Sunken3D);
    view.resize(355, 291);
    auto log = std::make_shared<TestCameraLog>();
    TestCamera camera({.devices = {{.sendsFrames = false}}}, log);
    QList<int> attempts;
    QObject::connect(&camera, &CaptureDevice::connectionAttempt,
                     [&](int attempt) { attempts << attempt; });

    EXPECT_FALSE(camera.StartCameraPreview(&view));
    // 3 s, a 0.2 s pause, 3 s, a pause, then what is left of the 9 s.
    EXPECT_EQ(camera.clock().nowMs(), CaptureDevice::StartTimeLimitMs);
    EXPECT_LT(CaptureDevice::StartTimeLimitMs, 10000);
    EXPECT_EQ(attempts, (QList<int>{1, 2, 3}));
    EXPECT_EQ(log->connectAttempts, 3);
    EXPECT_FALSE(log->running);
    EXPECT_EQ(camera.previewHost(), nullptr);
    EXPECT_EQ(log->previewsDestroyed, log->previewsCreated);
}

CameraFormat raw(int width, int height) {
    return {QSize(width, height), 5.0f, 30.0f, false};
}

// The start asks for the format the rule chooses for the window's photo, and reconnects only
// when the camera delivers another size first.
TEST(CaptureDevice, AsksForTheFormatChosenForThePhoto) {
    const QList<CameraFormat> formats{raw(640, 480), raw(352, 288), raw(1280, 720)};
    struct Case {
        FormatRequest request;
        QSize chosen;
        int attempts;
    };
    const Case cases[] = {
        {{}, {352, 288}, 2},                        // the built-in photo at its own size
        {{{295, 413}, {205, 287}}, {640, 480}, 1},  // 一寸 scaled to fit: as delivered
        {{{413, 579}, {205, 287}}, {1280, 720}, 2}, // 二寸
    };
    for (const Case& c : cases) {
        PictureBox view(PictureBox::Border::Sunken3D);
        view.resize(355, 291);
        auto log = std::make_shared<TestCameraLog>();
        TestCamera camera({.devices = {{.formats = formats}}}, log);
        camera.setFormatRequest(c.request);
        ASSERT_TRUE(camera.StartCameraPreview(&view));
        ASSERT_TRUE(camera.chosenFormat().has_value());
        EXPECT_EQ(camera.chosenFormat()->resolution, c.chosen);
        EXPECT_EQ(log->connectAttempts, c.attempts);
        EXPECT_EQ(camera.GrabCameraFrame().size(), c.chosen);
    }
}

const TestCameraDevice UsbWebcam{"usb:1", QStringLiteral("USB 摄像头"), CameraPosition::Unspecified,
                                 false};

TEST(CaptureDevice, StartsTheSelectedCameraOrFallsBackToTheDefault) {
    QWidget view;
    view.resize(352, 288);
    auto log = std::make_shared<TestCameraLog>();
    TestCamera camera({.devices = {UsbWebcam, {}}}, log);
    EXPECT_EQ(camera.cameras().size(), 2);
    ASSERT_TRUE(camera.StartCameraPreview(&view));
    camera.selectCamera("usb:1");
    EXPECT_EQ(camera.currentCamera()->id, QByteArray("test:0")); // the running one
    ASSERT_TRUE(camera.StartCameraPreview(&view));
    EXPECT_EQ(camera.currentCamera()->id, QByteArray("usb:1"));
    camera.selectCamera("gone");
    ASSERT_TRUE(camera.StartCameraPreview(&view));
    EXPECT_EQ(log->createdFor, (QList<QByteArray>{"test:0", "usb:1", "test:0"}));
}

// Plugging a camera in or out is reported; losing the camera of the running preview stops the
// preview, so no frozen picture stays behind.
TEST(CaptureDevice, LosingTheRunningCameraStopsThePreview) {
    ScriptedDialogs dialogs;
    QWidget view;
    view.resize(352, 288);
    auto log = std::make_shared<TestCameraLog>();
    TestCamera camera({}, log);
    int changes = 0;
    QList<QByteArray> lost;
    QObject::connect(&camera, &CaptureDevice::camerasChanged, [&] { ++changes; });
    QObject::connect(&camera, &CaptureDevice::cameraLost,
                     [&](const CameraInfo& info) { lost << info.id; });
    ASSERT_TRUE(camera.StartCameraPreview(&view));

    camera.plug(UsbWebcam);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(camera.cameras().size(), 2);
    camera.unplug("usb:1");
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(lost.isEmpty());
    EXPECT_TRUE(log->running);

    camera.unplug("test:0");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(lost, QList<QByteArray>{"test:0"});
    EXPECT_FALSE(log->running);
    EXPECT_EQ(camera.previewHost(), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("CapturePreview")), nullptr);
    EXPECT_TRUE(camera.GrabCameraFrame().isNull());
    EXPECT_TRUE(camera.cameras().isEmpty());
    EXPECT_FALSE(camera.StartCameraPreview(&view));
    EXPECT_TRUE(dialogs.messages().empty());
}

// The preview shows the frame mirrored; the grab is the camera's frame as it came.
TEST(CaptureDevice, MirrorsThePreviewButNotTheGrab) {
    QWidget view;
    view.resize(400, 300);
    TestCamera camera;
    camera.setPreviewMirrored(true);
    ASSERT_TRUE(camera.StartCameraPreview(&view));
    camera.advance(2);
    const QImage frame = TestCamera::PatternFrame(QSize(352, 288), 2);
    EXPECT_EQ(camera.GrabCameraFrame(), frame);
    const auto shown = [&] {
        return camera.preview()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(shown(), frame.mirrored(true, false));
    camera.setPreviewMirrored(false);
    EXPECT_EQ(shown(), frame);
    camera.setPreviewMirrored(true);
    const PreviewMapping mapping = camera.previewMapping();
    EXPECT_EQ(mapping.toFrame(QRectF(0, 0, 2, 1)), QRectF(350, 0, 2, 1));
}

// A camera that stops sending mid-preview, without being unplugged: after FrameStallMs without
// a frame the layer says so once and takes no still from the old frame; the next frame ends it.
TEST(CaptureDevice, AStalledCameraIsReportedAndRecoversWithItsNextFrame) {
    QWidget view;
    view.resize(352, 288);
    auto log = std::make_shared<TestCameraLog>();
    TestCamera camera({}, log);
    QStringList events;
    QObject::connect(&camera, &CaptureDevice::framesStopped,
                     [&](const CameraInfo& info) { events << "stopped " + info.id; });
    QObject::connect(&camera, &CaptureDevice::framesResumed,
                     [&](const CameraInfo& info) { events << "resumed " + info.id; });
    ASSERT_TRUE(camera.StartCameraPreview(&view));

    // Frames keep it live however long the preview runs.
    for (int i = 0; i < 5; ++i) {
        camera.passTime(CaptureDevice::FrameStallMs - 100);
        camera.advance();
    }
    camera.passTime(CaptureDevice::FrameStallMs - CaptureDevice::FrameWatchIntervalMs);
    EXPECT_FALSE(camera.framesStalled());
    camera.passTime(CaptureDevice::FrameWatchIntervalMs);
    EXPECT_TRUE(camera.framesStalled());
    camera.passTime(10000);
    EXPECT_EQ(events, QStringList{"stopped test:0"});
    EXPECT_TRUE(camera.GrabCameraFrame().isNull());
    EXPECT_TRUE(log->running);

    camera.advance();
    EXPECT_FALSE(camera.framesStalled());
    EXPECT_EQ(events, (QStringList{"stopped test:0", "resumed test:0"}));
    EXPECT_EQ(camera.GrabCameraFrame(), TestCamera::PatternFrame(QSize(352, 288), camera.step()));

    // A stopped preview is not watched.
    camera.StopCameraPreview();
    camera.passTime(10000);
    EXPECT_EQ(events.size(), 2);
}

// A remembered camera that does not start: with NextCamera the start goes on with the default
// (else the first) of the others, within the same time limit; without it, or with no other
// camera, the start fails as before.
struct FallbackCase {
    const char* name;
    TestCameraDevice remembered;
    CaptureDevice::Fallback fallback;
    QByteArray started; // empty: the start fails
    QList<QByteArray> createdFor;
    qint64 elapsedMs; // on the camera's clock when the start returns
    bool fallbackSends = true;
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class FallbackTest : public testing::TestWithParam<FallbackCase> {};

const TestCameraDevice SilentCamera{.id = "usb:silent",
                                    .description = QStringLiteral("无图像摄像头"),
                                    .isDefault = false,
                                    .sendsFrames = false};
const TestCameraDevice RefusingCamera{.id = "usb:refuses",
                                      .description = QStringLiteral("坏摄像头"),
                                      .isDefault = false,
                                      .refuses = true};

TEST_P(FallbackTest, TheNextCameraStartsWithinTheTimeLimit) {
    const FallbackCase& c = GetParam();
    PictureBox view(PictureBox::Border::Sunken3D);
    view.resize(355, 291);
    auto log = std::make_shared<TestCameraLog>();
    const TestCameraDevice fallback{.id = "test:0",
                                    .description = QStringLiteral("测试摄像头"),
                                    .isDefault = true,
                                    .sendsFrames = c.fallbackSends};
    // The default camera is listed last: the fallback is found by the default flag.
    TestCamera camera({.devices = {c.remembered, fallback}}, log);
    QStringList fallbacks;
    QObject::connect(&camera, &CaptureDevice::fallingBack,
                     [&](const CameraInfo& failed, const CameraInfo& next) {
                         fallbacks << failed.id + " -> " + next.id;
                     });
    camera.selectCamera(c.remembered.id);

    EXPECT_EQ(camera.StartCameraPreview(&view, c.fallback), !c.started.isEmpty());
    EXPECT_EQ(camera.clock().nowMs(), c.elapsedMs);
    EXPECT_EQ(log->createdFor, c.createdFor);
    if (c.started.isEmpty()) {
        EXPECT_EQ(camera.previewHost(), nullptr);
        EXPECT_FALSE(camera.fellBackFrom().has_value());
        return;
    }
    EXPECT_EQ(camera.currentCamera()->id, c.started);
    EXPECT_EQ(fallbacks, QStringList{c.remembered.id + " -> test:0"});
    ASSERT_TRUE(camera.fellBackFrom().has_value());
    EXPECT_EQ(camera.fellBackFrom()->id, c.remembered.id);
    EXPECT_EQ(camera.GrabCameraFrame().size(), QSize(352, 288));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackTest,
    testing::Values(
        // Silent: one full wait for its first frame and a shorter second one, then the other.
        FallbackCase{"Silent",
                     SilentCamera,
                     CaptureDevice::Fallback::NextCamera,
                     "test:0",
                     {"usb:silent", "test:0"},
                     CaptureDevice::FirstCameraShareMs},
        // Refusing at once: all ten attempts and their nine pauses.
        FallbackCase{"Refusing",
                     RefusingCamera,
                     CaptureDevice::Fallback::NextCamera,
                     "test:0",
                     {"usb:refuses", "test:0"},
                     9 * CaptureDevice::RetryPauseMs},
        // Both silent: the whole start still ends within the limit.
        FallbackCase{"BothSilent",
                     SilentCamera,
                     CaptureDevice::Fallback::NextCamera,
                     {},
                     {"usb:silent", "test:0"},
                     CaptureDevice::StartTimeLimitMs,
                     false},
        FallbackCase{"NotAsked",
                     SilentCamera,
                     CaptureDevice::Fallback::None,
                     {},
                     {"usb:silent"},
                     CaptureDevice::StartTimeLimitMs}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// A new request takes effect on the running preview's layout at once; its format only through
// a restart, which starts the same camera again.
TEST(CaptureDevice, ARestartAppliesTheFormatOfANewRequest) {
    PictureBox view(PictureBox::Border::Sunken3D);
    view.resize(355, 291);
    auto log = std::make_shared<TestCameraLog>();
    const QList<CameraFormat> formats{raw(352, 288), raw(800, 600), raw(1280, 720)};
    TestCamera camera({.devices = {UsbWebcam, {.formats = formats}}}, log);
    camera.selectCamera("test:0");
    ASSERT_TRUE(camera.StartCameraPreview(&view));
    EXPECT_FALSE(camera.formatChangeNeeded());

    const FormatRequest twoInch{{413, 579}, {205, 287}};
    camera.setFormatRequest(twoInch);
    EXPECT_DOUBLE_EQ(camera.previewMapping().scale, 351.0 / 352.0); // the frame covers the view
    EXPECT_TRUE(camera.formatChangeNeeded());
    camera.selectCamera("usb:1"); // not what a restart starts
    ASSERT_TRUE(camera.RestartCameraPreview());
    EXPECT_EQ(camera.currentCamera()->id, QByteArray("test:0"));
    EXPECT_EQ(camera.chosenFormat()->resolution, QSize(800, 600));
    EXPECT_EQ(camera.GrabCameraFrame().size(), QSize(800, 600));
    EXPECT_FALSE(camera.formatChangeNeeded());
    const PreviewMapping mapping = camera.previewMapping();
    EXPECT_DOUBLE_EQ(mapping.scale, PreviewScale(twoInch));
    EXPECT_EQ(camera.preview()->geometry(), mapping.shown().toAlignedRect());
    EXPECT_EQ(log->createdFor, (QList<QByteArray>{"test:0", "test:0"}));
    EXPECT_EQ(log->lastRequestedSize, QSize(800, 600));

    camera.setFormatRequest({});
    EXPECT_DOUBLE_EQ(camera.previewMapping().scale, 1.0);
    EXPECT_EQ(camera.preview()->geometry(), QRect(0, 0, 800, 600));
    EXPECT_TRUE(camera.formatChangeNeeded());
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
