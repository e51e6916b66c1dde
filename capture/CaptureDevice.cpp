#include "CaptureDevice.h"

#include "Dialogs.h"
#include "MultimediaCaptureDevice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace kavrel {

namespace {

constexpr int RetryPauseMs = 200;

// Every step of the start lets the events already pending run once.
void yieldOnce() {
    QCoreApplication::processEvents();
}

std::function<std::unique_ptr<CaptureDevice>()>& installedFactory() {
    static std::function<std::unique_ptr<CaptureDevice>()> factory;
    return factory;
}

} // namespace

CaptureDevice::~CaptureDevice() {
    // An implementation stops its camera in its own destructor; here only the host goes.
    delete m_host.data();
}

bool CaptureDevice::StartCameraPreview(QWidget* view) {
    if (m_host)
        StopCameraPreview();
    m_statusMessagesOn = false;
    m_view = view;
    std::optional<QSize> requestedSize;
    for (;;) {
        if (!view)
            return false;
        auto* host = new QWidget(view);
        host->setObjectName(QStringLiteral("CapturePreview"));
        host->setGeometry(view->contentsRect());
        if (!createPreview(host)) {
            delete host;
            return false;
        }
        host->show();
        m_host = host;
        yieldOnce();

        bool connected = connectCamera(requestedSize);
        for (int attempt = 1; !connected && attempt < ConnectAttemptLimit; ++attempt) {
            pauseBeforeRetry();
            if (!m_host)
                break;
            connected = connectCamera(requestedSize);
        }
        yieldOnce();
        if (!connected || !m_host) {
            StopCameraPreview();
            return false;
        }
        // The size is asked for once: after the second connection it is taken as it comes.
        if (!requestedSize && frameSize() != WantedFrameSize && offersFrameSize(WantedFrameSize)) {
            requestedSize = WantedFrameSize;
            yieldOnce();
            StopCameraPreview();
            yieldOnce();
            continue;
        }
        break;
    }
    m_statusMessagesOn = true;
    yieldOnce();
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
        destroyPreview();
        delete m_host.data();
    }
    return true;
}

void CaptureDevice::pauseBeforeRetry() {
    QEventLoop pause;
    QTimer::singleShot(RetryPauseMs, &pause, &QEventLoop::quit);
    pause.exec();
}

void CaptureDevice::showStatusMessage(const QString& text) {
    if (m_statusMessagesOn)
        AppDialogs().message(m_view ? m_view->window() : nullptr, text, MessageIcon::Information);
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
