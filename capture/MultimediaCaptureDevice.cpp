#include "MultimediaCaptureDevice.h"

#include <QEventLoop>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoSink>
#include <QVideoWidget>

namespace kavrel {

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
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());

    m_video = new QVideoWidget(host);
    m_video->setObjectName(QStringLiteral("CameraPreview"));
    m_video->setAspectRatioMode(Qt::IgnoreAspectRatio);
    m_video->setGeometry(QRect(QPoint(0, 0), host->size()));
    // Frames arrive on the camera's thread; the queued hop keeps every use on this one.
    QObject::connect(m_video->videoSink(), &QVideoSink::videoFrameChanged, m_video.data(),
                     [this](const QVideoFrame& frame) { takeFrame(frame); });
    m_session->setVideoOutput(m_video.data());
    return true;
}

bool MultimediaCaptureDevice::connectCamera(const std::optional<QSize>& frameSize) {
    if (!m_camera || !m_video)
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
    m_frame = QVideoFrame();
    m_frameSize = QSize();
    m_camera->start();

    if (!m_attemptFailed && !m_frame.isValid()) {
        QEventLoop wait;
        m_waitForFrame = &wait;
        QTimer::singleShot(FirstFrameTimeoutMs, &wait, &QEventLoop::quit);
        wait.exec();
        m_waitForFrame = nullptr;
    }
    if (!m_camera)
        return false;
    if (m_attemptFailed || !m_camera->isActive() || !m_frame.isValid()) {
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
        m_session->setVideoOutput(nullptr);
        m_session->setCamera(nullptr);
    }
    if (m_camera)
        m_camera->stop();
    if (m_waitForFrame)
        m_waitForFrame->quit();
    delete m_video.data();
    m_session.reset();
    m_camera.reset();
    m_frame = QVideoFrame();
    m_frameSize = QSize();
}

QImage MultimediaCaptureDevice::currentFrame() const {
    if (!m_frame.isValid())
        return QImage();
    return m_frame.toImage().convertToFormat(QImage::Format_RGB32);
}

void MultimediaCaptureDevice::takeFrame(const QVideoFrame& frame) {
    if (!frame.isValid())
        return;
    m_frame = frame;
    if (frame.size() != m_frameSize) {
        m_frameSize = frame.size();
        fitPreview();
    }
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

void MultimediaCaptureDevice::fitPreview() {
    if (!m_video || m_frameSize.isEmpty())
        return;
    // One frame pixel on one device pixel: no scaling on any screen.
    const qreal ratio = m_video->devicePixelRatioF();
    m_video->resize(qRound(m_frameSize.width() / ratio), qRound(m_frameSize.height() / ratio));
}

} // namespace kavrel
