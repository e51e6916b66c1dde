#include "TestCamera.h"

#include "Failure.h"
#include "frmWait.h"

#include <QPainter>

namespace kavrel::test {

namespace {

// 0..255..0 over 512 steps, so neighbouring values stay close everywhere.
int triangle(int value) {
    const int phase = value & 511;
    return phase < 256 ? phase : 511 - phase;
}

class PatternWidget final : public QWidget {
public:
    PatternWidget(QWidget* parent, const TestCamera& camera) : QWidget(parent), m_camera(camera) {
        setObjectName(QStringLiteral("TestCameraPreview"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QImage frame = TestCamera::PatternFrame(size() * devicePixelRatioF(), m_camera.step());
        frame.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(0, 0, frame);
    }

private:
    const TestCamera& m_camera;
};

} // namespace

TestCamera::TestCamera(TestCameraOptions options, std::shared_ptr<TestCameraLog> log)
    : m_options(options), m_log(std::move(log)) {
    ++m_log->devicesMade;
    m_log->current = this;
}

TestCamera::~TestCamera() {
    StopCameraPreview();
    if (m_log->current == this)
        m_log->current = nullptr;
}

QRgb TestCamera::PatternPixel(int x, int y, int step) {
    return qRgb(triangle(x * 3 + step * 40), triangle(y * 3), triangle(x + y + step * 90));
}

QImage TestCamera::PatternFrame(QSize size, int step) {
    QImage frame(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = PatternPixel(x, y, step);
    }
    return frame;
}

void TestCamera::advance(int steps) {
    m_step += steps;
    if (m_preview)
        m_preview->update();
}

bool TestCamera::createPreview(QWidget* host) {
    const frmWait& wait = frmWait::instance();
    m_log->waitShownAtStart = wait.isVisible();
    m_log->waitTextAtStart = wait.state().message();
    if (m_options.noCamera)
        return false;
    if (m_options.throwsOnStart)
        throw Failure(QStringLiteral("摄像头驱动程序出错"), 5);
    ++m_log->previewsCreated;
    m_preview = new PatternWidget(host, *this);
    m_preview->setGeometry(QRect(QPoint(0, 0), host->size()));
    return true;
}

bool TestCamera::connectCamera(const std::optional<QSize>& frameSize) {
    ++m_attempts;
    ++m_log->connectAttempts;
    if (frameSize)
        m_log->lastRequestedSize = *frameSize;
    if (m_attempts <= m_options.failingAttempts || (frameSize && m_options.failReconnection))
        return false;
    m_frameSize = frameSize && offersFrameSize(*frameSize) ? *frameSize : m_options.nativeSize;
    m_preview->resize((QSizeF(m_frameSize) / m_preview->devicePixelRatioF()).toSize());
    m_preview->show();
    m_log->running = true;
    return true;
}

bool TestCamera::offersFrameSize(QSize size) const {
    return size == m_options.nativeSize || (m_options.offersWantedSize && size == WantedFrameSize);
}

void TestCamera::destroyPreview() {
    delete m_preview.data();
    m_frameSize = QSize();
    m_log->running = false;
    ++m_log->previewsDestroyed;
}

QImage TestCamera::currentFrame() const {
    ++m_log->grabs;
    if (!m_options.deliversFrames || m_frameSize.isEmpty())
        return QImage();
    return PatternFrame(m_frameSize, m_step);
}

TestCameraFactory::TestCameraFactory(TestCameraOptions options)
    : m_options(std::make_shared<TestCameraOptions>(options)) {
    SetCaptureDeviceFactory([options = m_options, log = m_log]() -> std::unique_ptr<CaptureDevice> {
        return std::make_unique<TestCamera>(*options, log);
    });
}

TestCameraFactory::~TestCameraFactory() {
    SetCaptureDeviceFactory({});
}

} // namespace kavrel::test
