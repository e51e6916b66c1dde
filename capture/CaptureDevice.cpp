/*
 * Runs a camera preview from start to stop on top of the camera calls an implementation supplies.
 * A start tries one or two cameras against a common time limit, connects with retries until a
 * first frame arrives, and may reconnect once for a better format. Frames and errors come in
 * through showFrame and reportCameraError, which set flags and wake the waiting start. Because
 * waits let events run, the preview can be stopped in the middle of a start; StopCameraPreview
 * deletes the host widget, and the start recognises this by m_host being null.
 */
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

// A static inside the function is built on first use, so a factory can be installed or read
// without depending on the order in which globals are initialised.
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

// With a host present this is the camera running or being started; otherwise it is the one a start
// would pick now. The host is tested because StopCameraPreview does not itself clear m_camera.
std::optional<CameraInfo> CaptureDevice::currentCamera() const {
    if (m_host && m_camera)
        return m_camera;
    return ChooseCamera(listCameras(), m_selectedId);
}

// Only lays out the current frame anew. The camera keeps its format until a restart, and
// formatChangeNeeded tells whether one is due.
void CaptureDevice::setFormatRequest(const FormatRequest& request) {
    m_request = request;
    layOutPreview();
}

bool CaptureDevice::formatChangeNeeded() const {
    if (!m_host || !m_camera)
        return false;
    // Compared with the format last chosen, not with the size of the frames, so a camera that
    // delivers another size than it was asked for does not seem to need a restart every time.
    return ChooseCaptureFormat(listFormats(*m_camera), m_request, m_host->size()) != m_chosenFormat;
}

// The order holds at most two cameras. With A (default), B and C attached and B remembered, a
// fallback start tries B, then A. With none attached, it still stops a running preview and returns
// false.
bool CaptureDevice::StartCameraPreview(QWidget* view, Fallback fallback) {
    const QList<CameraInfo> attachedNow = listCameras();
    const std::optional<CameraInfo> chosen = ChooseCamera(attachedNow, m_selectedId);
    QList<CameraInfo> order;
    if (chosen)
        order.push_back(*chosen);
    if (chosen && fallback == Fallback::NextCamera) {
        QList<CameraInfo> others = attachedNow;
        others.removeIf([&](const CameraInfo& camera) { return camera.id == chosen->id; });
        if (const std::optional<CameraInfo> next = ChooseCamera(others, QByteArray()))
            order.push_back(*next);
    }
    return startFirstOf(view, order);
}

// Tries the same camera only. The running preview is stopped first, so a failed restart leaves
// none.
bool CaptureDevice::RestartCameraPreview() {
    if (!m_host || !m_camera || !m_view)
        return false;
    const CameraInfo camera = *m_camera;
    // Its formats are known: it is asked for the new one straight away.
    const std::optional<CameraFormat> format =
        ChooseCaptureFormat(listFormats(camera), m_request, m_view->contentsRect().size());
    return startFirstOf(m_view, {camera}, format);
}

bool CaptureDevice::startFirstOf(QWidget* view, const QList<CameraInfo>& cameras,
                                 const std::optional<CameraFormat>& format) {
    if (m_host)
        StopCameraPreview();
    m_view = view;
    m_fellBackFrom.reset();
    const qint64 begun = clock().nowMs();
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        const bool last = i + 1 == cameras.size();
        // Both deadlines count from the same beginning, so a fallback camera gets the time the
        // first one left over. A camera that is alone in the list has the whole limit.
        const qint64 deadline = begun + (last ? StartTimeLimitMs : FirstCameraShareMs);
        if (i > 0) {
            // Set before the signal so that its receivers can already read it. It stays set when
            // the fallback succeeds and is cleared when the start fails.
            m_fellBackFrom = cameras[i - 1];
            emit fallingBack(cameras[i - 1], cameras[i]);
        }
        if (startOne(view, cameras[i], deadline, format))
            return true;
        if (!m_view || clock().nowMs() >= begun + StartTimeLimitMs)
            break;
    }
    m_fellBackFrom.reset();
    return false;
}

bool CaptureDevice::startOne(QWidget* view, const CameraInfo& camera, qint64 deadline,
                             const std::optional<CameraFormat>& format) {
    // While this is false, camera errors fail the current attempt instead of opening a message,
    // and watchFrames reports nothing.
    m_statusMessagesOn = false;
    m_chosenFormat = format;
    std::optional<CameraFormat> requested = format;
    for (;;) {
        if (!view)
            return false;
        auto* host = new QWidget(view);
        host->setObjectName(QStringLiteral("CapturePreview"));
        host->setGeometry(view->contentsRect());
        auto* preview = new FramePreview(host);
        preview->setGeometry(QRect(QPoint(0, 0), host->size()));
        preview->setMirrored(m_mirrored);
        // m_host is not yet set, so a failure here only has to delete the new widget, which takes
        // its child preview with it.
        if (!createCamera(camera)) {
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
            m_chosenFormat = ChooseCaptureFormat(listFormats(camera), m_request, host->size());
            // If the camera opens at 640 x 480 and the choice is 1920 x 1080, the loop tears
            // everything down and connects again with the choice. If the sizes already agree, the
            // first connection is kept.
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
    m_stalled = false;
    // Starts the stall time afresh, so time spent in the start does not count towards it.
    m_lastFrameMs = clock().nowMs();
    clock().setTicker(FrameWatchIntervalMs, [this] { watchFrames(); });
    yieldOnce();
    return true;
}

bool CaptureDevice::connectWithRetries(const std::optional<CameraFormat>& format, qint64 deadline) {
    for (int attempt = 1; attempt <= ConnectAttemptLimit; ++attempt) {
        if (attempt > 1) {
            // The pause never runs past the deadline, and a wake can cut it short, so the host and
            // the time are both checked again afterwards.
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
    // Cleared before the camera starts, so a frame or error arriving during startCamera still
    // counts. The emptied m_frame makes the first frame look resized, which forces a new layout.
    m_frameArrived = false;
    m_attemptFailed = false;
    m_frame = QImage();
    if (!startCamera(format)) {
        // With the host gone, StopCameraPreview has already destroyed the camera, so there is
        // nothing left to stop.
        if (m_host)
            stopCamera();
        return false;
    }
    const qint64 until = std::min(clock().nowMs() + FirstFrameTimeoutMs, deadline);
    // A wake does not say why it came, so the loop goes back to waiting unless a frame, an error,
    // a stop or the time limit explains it.
    while (m_host && !m_frameArrived && !m_attemptFailed && clock().nowMs() < until)
        clock().waitUntil(until);
    if (!m_host)
        return false;
    // An error reported after the first frame but before the wait has ended still fails the
    // attempt.
    if (!m_frameArrived || m_attemptFailed) {
        stopCamera();
        return false;
    }
    return true;
}

QImage CaptureDevice::GrabCameraFrame() {
    // A stalled camera's last frame may show a moment long past: no still from it.
    QImage frame = m_host && !m_stalled ? currentFrame() : QImage();
    // The frame is taken before the events run, so it is returned even if one of them stops the
    // preview.
    yieldOnce();
    return frame;
}

// May be called with nothing running; the camera part is then skipped. Messages are switched off
// first, so errors raised while the camera is destroyed are not shown.
bool CaptureDevice::StopCameraPreview() {
    m_statusMessagesOn = false;
    m_stalled = false;
    clock().setTicker(0, {});
    if (m_host) {
        // The camera goes before the host, so a late frame delivered meanwhile still finds the
        // preview widget.
        destroyCamera();
        delete m_host.data();
    }
    m_frame = QImage();
    // Back to a mapping without a picture, but the mirror choice carries over to the next start.
    m_mapping = PreviewMapping{QSize(), 1.0, m_mirrored, QPoint()};
    // A start waiting for a frame gives up at once.
    clock().wake();
    return true;
}

void CaptureDevice::setPreviewMirrored(bool mirrored) {
    m_mirrored = mirrored;
    m_mapping.mirrored = mirrored;
    if (m_preview)
        m_preview->setMirrored(mirrored);
}

PreviewMapping CaptureDevice::previewMapping() const {
    return m_mapping;
}

void CaptureDevice::layOutPreview() {
    m_mapping =
        PreviewLayout(m_frame.size(), m_request, m_host ? m_host->size() : QSize(), m_mirrored);
    if (m_preview && !m_frame.isNull())
        m_preview->showFrame(m_frame, m_mapping);
}

// Reports a stall once: m_stalled blocks further signals until showFrame receives a frame and
// clears it.
void CaptureDevice::watchFrames() {
    if (!m_statusMessagesOn || m_stalled || !m_camera ||
        clock().nowMs() - m_lastFrameMs < FrameStallMs)
        return;
    m_stalled = true;
    emit framesStopped(*m_camera);
}

QWidget* CaptureDevice::previewWidget() const {
    return m_preview;
}

void CaptureDevice::showFrame(const QImage& frame) {
    if (!m_host || frame.isNull())
        return;
    const bool resized = frame.size() != m_frame.size();
    m_frame = frame;
    // The mapping depends on the frame's size, not its content, so frames of an unchanged size
    // reuse it.
    if (resized)
        m_mapping = PreviewLayout(m_frame.size(), m_request, m_host->size(), m_mirrored);
    m_preview->showFrame(frame, m_mapping);
    m_lastFrameMs = clock().nowMs();
    if (m_stalled && m_camera) {
        m_stalled = false;
        emit framesResumed(*m_camera);
    }
    // Only the first frame of an attempt has to end the wait.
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
        // The camera and the running state are copied before the stop, which clears
        // m_statusMessagesOn. A camera lost during a start gives no cameraLost, since that start
        // returns false.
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

// Passing an empty function brings back the multimedia device, because CreateCaptureDevice uses
// the factory only when one is set.
void SetCaptureDeviceFactory(std::function<std::unique_ptr<CaptureDevice>()> factory) {
    installedFactory() = std::move(factory);
}

} // namespace kavrel
