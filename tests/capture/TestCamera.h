#pragma once

#include "CaptureDevice.h"

#include <QColor>
#include <QPointer>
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
    // The camera alive now (null when its window has gone).
    TestCamera* current = nullptr;
};

struct TestCameraOptions {
    bool noCamera = false;         // no camera at all: nothing is created
    int failingAttempts = 0;       // the first n connection attempts fail
    bool failReconnection = false; // every attempt after the size change fails
    QSize nativeSize{352, 288};    // the size delivered before any is asked for
    bool offersWantedSize = true;  // whether 352 x 288 may be asked for
    bool deliversFrames = true;    // false: the grab finds no frame
    bool throwsOnStart = false;    // the start fails with a Failure (number 5)
};

// A camera that paints a known pattern into a child widget of the view. The pattern moves one
// step per advance(); a grab returns the frame shown at that moment.
class TestCamera final : public CaptureDevice {
public:
    explicit TestCamera(TestCameraOptions options = {},
                        std::shared_ptr<TestCameraLog> log = std::make_shared<TestCameraLog>());
    ~TestCamera() override;

    // The colour of the pattern at (x, y) of the frame at the given step: smooth in both
    // directions, different at every pixel along a row and a column, and far apart between
    // steps, so that a shifted, stale or flipped picture shows.
    static QRgb PatternPixel(int x, int y, int step);
    static QImage PatternFrame(QSize size, int step);

    void advance(int steps = 1);
    int step() const { return m_step; }
    QWidget* preview() const { return m_preview; }
    const TestCameraLog& log() const { return *m_log; }
    // A camera status report, as the real device's errors are.
    void reportStatus(const QString& text) { showStatusMessage(text); }

protected:
    bool createPreview(QWidget* host) override;
    bool connectCamera(const std::optional<QSize>& frameSize) override;
    QSize frameSize() const override { return m_frameSize; }
    bool offersFrameSize(QSize size) const override;
    void destroyPreview() override;
    QImage currentFrame() const override;
    void pauseBeforeRetry() override {}

private:
    TestCameraOptions m_options;
    std::shared_ptr<TestCameraLog> m_log;
    QPointer<QWidget> m_preview;
    QSize m_frameSize;
    int m_step = 0;
    int m_attempts = 0;
    bool m_reconnecting = false;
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

private:
    std::shared_ptr<TestCameraOptions> m_options;
    std::shared_ptr<TestCameraLog> m_log = std::make_shared<TestCameraLog>();
};

} // namespace kavrel::test
