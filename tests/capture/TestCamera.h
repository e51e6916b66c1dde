#pragma once

#include "CaptureDevice.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace kavrel::test {

class TestCamera;

// What every test camera made by one factory did, readable after the window that owned the
// camera has gone.
struct TestCameraLog {
    int devicesMade = 0;
    int previewsCreated = 0;
    int connectAttempts = 0;
    int previewsDestroyed = 0;
    int grabs = 0;
    bool running = false;
    QSize lastRequestedSize;
    // The wait window's text when the camera was asked to start.
    QString waitTextAtStart;
    bool waitShownAtStart = false;
    // The wait window's text at each connection attempt, in order.
    QStringList waitTextAtAttempts;
    // The camera each preview was created for, in order.
    QList<QByteArray> createdFor;
    // The camera alive now (null when its window has gone).
    TestCamera* current = nullptr;
};

// One attached test camera.
struct TestCameraDevice {
    QByteArray id = "test:0";
    QString description = QStringLiteral("测试摄像头");
    // Away from the screen, like a camera on a stand facing the examinee across the desk, so
    // that its preview is not mirrored unless asked.
    CameraPosition position = CameraPosition::Back;
    bool isDefault = true;
    // Empty: the options' nativeSize, and 352 x 288 when offersWantedSize. Otherwise the first
    // is what the camera delivers before a format is asked for.
    QList<CameraFormat> formats = {};
    bool sendsFrames = true; // false: starts, but never sends a frame
    bool refuses = false;    // every connection attempt fails at once
    // Frames carry a one-pixel checker over the pattern, which any scaling of the frame loses.
    bool fineDetail = false;
};

struct TestCameraOptions {
    bool noCamera = false;         // no camera at all: nothing is created
    int failingAttempts = 0;       // the first n connection attempts fail
    bool failReconnection = false; // every attempt after the size change fails
    QSize nativeSize{352, 288};    // the size delivered before any is asked for
    bool offersWantedSize = true;  // whether 352 x 288 may be asked for
    bool deliversFrames = true;    // false: the grab finds no frame
    bool throwsOnStart = false;    // the start fails with a Failure (number 5)
    QImage scene = {};             // set: every frame is this picture at the frame's size
    QList<TestCameraDevice> devices = {TestCameraDevice{}}; // attached at the start
};

// A clock that jumps to the end of every wait at once, letting pending events run once. Time
// passes otherwise only when a test says so (advance), running the ticks that fall due.
class JumpingClock final : public CaptureClock {
public:
    qint64 nowMs() const override { return m_now; }
    void waitUntil(qint64 untilMs) override;
    void wake() override {}
    void setTicker(int intervalMs, std::function<void()> tick) override;
    void advance(qint64 ms);

private:
    qint64 m_now = 0;
    int m_interval = 0;
    qint64 m_nextTick = 0;
    std::function<void()> m_tick;
};

// A camera that shows a known pattern in the layer's preview. The pattern moves one step per
// advance(); a grab returns the frame shown at that moment. Its waits run on a JumpingClock.
class TestCamera final : public CaptureDevice {
public:
    explicit TestCamera(TestCameraOptions options = {},
                        std::shared_ptr<TestCameraLog> log = std::make_shared<TestCameraLog>());
    ~TestCamera() override;

    // The colour of the pattern at (x, y) of the frame at the given step: smooth in both
    // directions, different at every pixel along a row and a column, and far apart between
    // steps, so that a shifted, stale or flipped picture shows.
    static QRgb PatternPixel(int x, int y, int step);
    static QImage PatternFrame(QSize size, int step, bool fineDetail = false);

    void advance(int steps = 1);
    int step() const { return m_step; }
    // Lets time pass on the camera's clock without a frame.
    void passTime(qint64 ms);
    QWidget* preview() const { return previewWidget(); }
    const TestCameraLog& log() const { return *m_log; }
    // A camera status report, as the real device's errors are.
    void reportStatus(const QString& text) { showStatusMessage(text); }
    // A camera plugged in or out, as the system reports it.
    void plug(const TestCameraDevice& device);
    void unplug(const QByteArray& id);

protected:
    QList<CameraInfo> listCameras() const override;
    QList<CameraFormat> listFormats(const CameraInfo& camera) const override;
    bool createCamera(const CameraInfo& camera) override;
    bool startCamera(const std::optional<CameraFormat>& format) override;
    void stopCamera() override;
    void destroyCamera() override;
    QImage currentFrame() const override;

private:
    const TestCameraDevice* device(const QByteArray& id) const;
    // The frame shown at the current step: the pattern, or the scene.
    QImage frameNow() const;

    TestCameraOptions m_options;
    std::shared_ptr<TestCameraLog> m_log;
    std::optional<TestCameraDevice> m_device;
    QSize m_frameSize;
    int m_step = 0;
    int m_attempts = 0;
};

// Makes the camera window use test cameras with these options while it lives; the cameras'
// log is shared. The camera in use is reachable while its window is open.
class TestCameraFactory {
public:
    explicit TestCameraFactory(TestCameraOptions options = {});
    ~TestCameraFactory();
    TestCameraFactory(const TestCameraFactory&) = delete;
    TestCameraFactory& operator=(const TestCameraFactory&) = delete;

    void setOptions(TestCameraOptions options) { *m_options = options; }
    TestCamera* camera() const { return m_log->current; }
    const TestCameraLog& log() const { return *m_log; }
    // Plugs a camera in or out for the camera alive now and for those made later.
    void plug(const TestCameraDevice& device);
    void unplug(const QByteArray& id);

private:
    std::shared_ptr<TestCameraOptions> m_options;
    std::shared_ptr<TestCameraLog> m_log = std::make_shared<TestCameraLog>();
};

} // namespace kavrel::test
