#include "CaptureDevice.h"

#include "Dialogs.h"
#include "FramePreview.h"
#include "MultimediaCaptureDevice.h"

#include <QCoreApplication>

#include <algorithm>

namespace kavrel {

namespace {

// Every step of the start lets the events already pending run once.
void yieldOnce() {
    QCoreApplication::processEvents();
}

std::function<std::unique_ptr<CaptureDevice>()>& installedFactory() {
    static std::function<std::unique_ptr<CaptureDevice>()> factory;
    return factory;
}

bool attached(const QList<CameraInfo>& cameras, const QByteArray& id) {
    return std::any_of(cameras.begin(), cameras.end(),
                       [&](const CameraInfo& camera) { return camera.id == id; });
}

} // namespace

CaptureDevice::CaptureDevice() : m_clock(std::make_unique<EventLoopClock>()) {}

CaptureDevice::~CaptureDevice() {
    // An implementation stops its camera in its own destructor; here only the host goes.
    delete m_host.data();
}

std::optional<CameraInfo> CaptureDevice::currentCamera() const {
    if (m_host && m_camera)
        return m_camera;
    return ChooseCamera(listCameras(), m_selectedId);
}

bool CaptureDevice::StartCameraPreview(QWidget* view) {
    if (m_host)
        StopCameraPreview();
    m_statusMessagesOn = false;
    m_view = view;
    m_chosenFormat.reset();
    const qint64 deadline = clock().nowMs() + StartTimeLimitMs;
    // Chosen once: the second pass is for the same camera.
    const std::optional<CameraInfo> camera = ChooseCamera(listCameras(), m_selectedId);
    if (!camera)
        return false;
    std::optional<CameraFormat> requested;
    for (;;) {
        if (!view)
            return false;
        auto* host = new QWidget(view);
        host->setObjectName(QStringLiteral("CapturePreview"));
        host->setGeometry(view->contentsRect());
        auto* preview = new FramePreview(host);
        preview->setGeometry(QRect(QPoint(0, 0), host->size()));
        preview->setMirrored(m_mirrored);
        if (!createCamera(*camera)) {
            delete host;
            return false;
        }
        host->show();
        m_host = host;
        m_preview = preview;
        m_camera = camera;
        yieldOnce();

        const bool connected = connectWithRetries(requested, deadline);
        yieldOnce();
        if (!connected || !m_host) {
            StopCameraPreview();
            return false;
        }
        // The format is asked for once: after the second connection it is taken as it comes.
        if (!requested) {
            const QSize previewArea = (QSizeF(host->size()) * host->devicePixelRatioF()).toSize();
            m_chosenFormat = ChooseCaptureFormat(listFormats(*camera), m_request, previewArea);
            if (m_chosenFormat && m_chosenFormat->resolution != m_frame.size()) {
                requested = m_chosenFormat;
                yieldOnce();
                StopCameraPreview();
                yieldOnce();
                continue;
            }
        }
        break;
    }
    m_statusMessagesOn = true;
    yieldOnce();
    return true;
}

bool CaptureDevice::connectWithRetries(const std::optional<CameraFormat>& format, qint64 deadline) {
    for (int attempt = 1; attempt <= ConnectAttemptLimit; ++attempt) {
        if (attempt > 1) {
            clock().waitUntil(std::min(clock().nowMs() + RetryPauseMs, deadline));
            if (!m_host || clock().nowMs() >= deadline)
                return false;
        }
        emit connectionAttempt(attempt);
        if (connectOnce(format, deadline))
            return true;
        if (!m_host)
            return false;
    }
    return false;
}

bool CaptureDevice::connectOnce(const std::optional<CameraFormat>& format, qint64 deadline) {
    m_frameArrived = false;
    m_attemptFailed = false;
    m_frame = QImage();
    if (!startCamera(format)) {
        if (m_host)
            stopCamera();
        return false;
    }
    const qint64 until = std::min(clock().nowMs() + FirstFrameTimeoutMs, deadline);
    while (m_host && !m_frameArrived && !m_attemptFailed && clock().nowMs() < until)
        clock().waitUntil(until);
    if (!m_host)
        return false;
    if (!m_frameArrived || m_attemptFailed) {
        stopCamera();
        return false;
    }
    return true;
}

QImage CaptureDevice::GrabCameraFrame() {
    QImage frame = m_host ? currentFrame() : QImage();
    yieldOnce();
    return frame;
}

bool CaptureDevice::StopCameraPreview() {
    m_statusMessagesOn = false;
    if (m_host) {
        destroyCamera();
        delete m_host.data();
    }
    m_frame = QImage();
    // A start waiting for a frame gives up at once.
    clock().wake();
    return true;
}

void CaptureDevice::setPreviewMirrored(bool mirrored) {
    m_mirrored = mirrored;
    if (m_preview)
        m_preview->setMirrored(mirrored);
}

PreviewMapping CaptureDevice::previewMapping() const {
    const double pixelRatio = m_preview ? m_preview->devicePixelRatioF() : 1.0;
    return {m_frame.size(), 1.0 / pixelRatio, m_mirrored};
}

QWidget* CaptureDevice::previewWidget() const {
    return m_preview;
}

void CaptureDevice::showFrame(const QImage& frame) {
    if (!m_host || frame.isNull())
        return;
    m_frame = frame;
    m_preview->showFrame(frame);
    if (!m_frameArrived) {
        m_frameArrived = true;
        clock().wake();
    }
}

void CaptureDevice::reportCameraError(const QString& text) {
    if (!m_statusMessagesOn) {
        // During the start an error only fails the attempt; the window reports the failed start.
        m_attemptFailed = true;
        clock().wake();
        return;
    }
    showStatusMessage(text);
}

void CaptureDevice::showStatusMessage(const QString& text) {
    if (m_statusMessagesOn)
        AppDialogs().message(m_view ? m_view->window() : nullptr, text, MessageIcon::Information);
}

void CaptureDevice::noteCamerasChanged() {
    if (m_host && m_camera && !attached(listCameras(), m_camera->id)) {
        const CameraInfo lost = *m_camera;
        const bool wasRunning = m_statusMessagesOn;
        // Also ends a start that is waiting for this camera.
        StopCameraPreview();
        if (wasRunning)
            emit cameraLost(lost);
    }
    emit camerasChanged();
}

std::unique_ptr<CaptureDevice> CreateCaptureDevice() {
    if (installedFactory())
        return installedFactory()();
    return std::make_unique<MultimediaCaptureDevice>();
}

void SetCaptureDeviceFactory(std::function<std::unique_ptr<CaptureDevice>()> factory) {
    installedFactory() = std::move(factory);
}

} // namespace kavrel
