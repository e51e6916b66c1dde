#include "MultimediaCaptureDevice.h"

#include <QEventLoop>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace kavrel {

namespace {

// Paints the current frame at its own size from the top-left corner; one frame pixel on one
// device pixel, so nothing is scaled on any screen.
class VideoPreview final : public QWidget {
public:
    VideoPreview(QWidget* parent, const QImage& frame) : QWidget(parent), m_frame(frame) {
        setObjectName(QStringLiteral("CameraPreview"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void frameChanged() {
        const QSize size = (QSizeF(m_frame.size()) / devicePixelRatioF()).toSize();
        if (!m_frame.isNull() && size != this->size())
            resize(size);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_frame.isNull()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        QImage shown = m_frame;
        shown.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(0, 0, shown);
    }

private:
    const QImage& m_frame;
};

} // namespace

MultimediaCaptureDevice::MultimediaCaptureDevice() = default;

MultimediaCaptureDevice::~MultimediaCaptureDevice() {
    StopCameraPreview();
}

bool MultimediaCaptureDevice::createPreview(QWidget* host) {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (inputs.isEmpty())
        return false;
    m_device = inputs.first();
    m_camera = std::make_unique<QCamera>(m_device);
    // Connected at creation, so that no error of the device goes unseen.
    QObject::connect(
        m_camera.get(), &QCamera::errorOccurred, m_camera.get(),
        [this](QCamera::Error error, const QString& text) { onCameraError(error, text); });

    auto* preview = new VideoPreview(host, m_frame);
    preview->setGeometry(QRect(QPoint(0, 0), host->size()));
    m_preview = preview;
    m_sink = std::make_unique<QVideoSink>();
    // Frames arrive on the camera's thread; the queued hop keeps every use on this one.
    QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, preview,
                     [this](const QVideoFrame& frame) { takeFrame(frame); });
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    return true;
}

bool MultimediaCaptureDevice::connectCamera(const std::optional<QSize>& frameSize) {
    if (!m_camera || !m_preview)
        return false;
    if (frameSize) {
        QCameraFormat chosen;
        for (const QCameraFormat& format : m_device.videoFormats()) {
            if (format.resolution() == *frameSize &&
                (chosen.isNull() || format.maxFrameRate() > chosen.maxFrameRate()))
                chosen = format;
        }
        if (!chosen.isNull())
            m_camera->setCameraFormat(chosen);
    }
    m_attemptFailed = false;
    m_frame = QImage();
    m_camera->start();

    if (!m_attemptFailed && m_frame.isNull()) {
        QEventLoop wait;
        m_waitForFrame = &wait;
        QTimer::singleShot(FirstFrameTimeoutMs, &wait, &QEventLoop::quit);
        wait.exec();
        m_waitForFrame = nullptr;
    }
    if (!m_camera)
        return false;
    if (m_attemptFailed || !m_camera->isActive() || m_frame.isNull()) {
        m_camera->stop();
        return false;
    }
    return true;
}

bool MultimediaCaptureDevice::offersFrameSize(QSize size) const {
    for (const QCameraFormat& format : m_device.videoFormats()) {
        if (format.resolution() == size)
            return true;
    }
    return false;
}

void MultimediaCaptureDevice::destroyPreview() {
    if (m_session) {
        m_session->setVideoSink(nullptr);
        m_session->setCamera(nullptr);
    }
    if (m_camera)
        m_camera->stop();
    if (m_waitForFrame)
        m_waitForFrame->quit();
    delete m_preview.data();
    m_session.reset();
    m_sink.reset();
    m_camera.reset();
    m_frame = QImage();
}

void MultimediaCaptureDevice::takeFrame(const QVideoFrame& frame) {
    if (!frame.isValid() || !m_preview)
        return;
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    m_frame = image.convertToFormat(QImage::Format_RGB32);
    static_cast<VideoPreview*>(m_preview.data())->frameChanged();
    if (m_waitForFrame)
        m_waitForFrame->quit();
}

void MultimediaCaptureDevice::onCameraError(QCamera::Error error, const QString& errorString) {
    if (error == QCamera::NoError)
        return;
    if (!statusMessagesOn()) {
        // During the start an error only fails the attempt; the window reports the failed start.
        m_attemptFailed = true;
        if (m_waitForFrame)
            m_waitForFrame->quit();
        return;
    }
    showStatusMessage(errorString);
}

} // namespace kavrel
