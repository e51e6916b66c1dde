/*
 * Supplies the camera primitives on top of Qt Multimedia. createCamera joins camera and sink in a
 * session, startCamera applies a format and starts, and the sink's frames pass through takeFrame
 * to the base class as images. Errors go to the base class too, unless the device has gone during
 * a running preview, which leads to a new look at the camera list. m_device names the camera in
 * use from createCamera until destroyCamera clears it.
 */
#include "MultimediaCaptureDevice.h"

#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

namespace kavrel {

namespace {

CameraPosition positionOf(const QCameraDevice& device) {
    switch (device.position()) {
    case QCameraDevice::FrontFace:
        return CameraPosition::Front;
    case QCameraDevice::BackFace:
        return CameraPosition::Back;
    case QCameraDevice::UnspecifiedPosition:
        break;
    }
    return CameraPosition::Unspecified;
}

CameraFormat formatOf(const QCameraFormat& format) {
    return {format.resolution(), format.minFrameRate(), format.maxFrameRate(),
            format.pixelFormat() == QVideoFrameFormat::Format_Jpeg};
}

// Looks the id up in the current inputs at each call, so a null device means that the camera is
// not attached now.
QCameraDevice attachedDevice(const QByteArray& id) {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    const auto it = std::find_if(inputs.begin(), inputs.end(),
                                 [&](const QCameraDevice& device) { return device.id() == id; });
    return it == inputs.end() ? QCameraDevice() : *it;
}

} // namespace

MultimediaCaptureDevice::MultimediaCaptureDevice() : m_devices(std::make_unique<QMediaDevices>()) {
    QObject::connect(m_devices.get(), &QMediaDevices::videoInputsChanged, this,
                     [this] { noteCamerasChanged(); });
}

// The stop has to happen here: once the base destructor runs, this class's overrides can no longer
// be reached through virtual calls.
MultimediaCaptureDevice::~MultimediaCaptureDevice() {
    StopCameraPreview();
}

QList<CameraInfo> MultimediaCaptureDevice::listCameras() const {
    QList<CameraInfo> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        cameras.push_back(
            {device.id(), device.description(), positionOf(device), device.isDefault()});
    return cameras;
}

QList<CameraFormat> MultimediaCaptureDevice::listFormats(const CameraInfo& camera) const {
    // The camera in use answers from the device already held; another one is looked up, and gives
    // an empty list when it is not attached.
    const QCameraDevice device = camera.id == m_device.id() ? m_device : attachedDevice(camera.id);
    QList<CameraFormat> formats;
    for (const QCameraFormat& format : device.videoFormats())
        formats.push_back(formatOf(format));
    return formats;
}

bool MultimediaCaptureDevice::createCamera(const CameraInfo& camera) {
    m_device = attachedDevice(camera.id);
    if (m_device.isNull())
        return false;
    m_camera = std::make_unique<QCamera>(m_device);
    // Connected at creation, so that no error of the device goes unseen.
    QObject::connect(
        m_camera.get(), &QCamera::errorOccurred, this,
        [this](QCamera::Error error, const QString& text) { onCameraError(error, text); });
    // The session does not own the camera or the sink; the members keep both alive while it refers
    // to them.
    m_sink = std::make_unique<QVideoSink>();
    // Frames arrive on the camera's thread; the queued hop keeps every use on this one.
    QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, this,
                     [this](const QVideoFrame& frame) { takeFrame(frame); });
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    return true;
}

bool MultimediaCaptureDevice::startCamera(const std::optional<CameraFormat>& format) {
    if (!m_camera)
        return false;
    if (format) {
        // The listed format itself; of equal entries, the one with the highest rate.
        QCameraFormat chosen;
        for (const QCameraFormat& offered : m_device.videoFormats()) {
            const CameraFormat candidate = formatOf(offered);
            // Only size and compression are matched, so entries differing just in rate or pixel
            // layout count as equal: of 640 x 480 at 15 and at 30, the second is taken. Without a
            // match the camera keeps the format it has.
            if (candidate.resolution == format->resolution &&
                candidate.compressed == format->compressed &&
                (chosen.isNull() || offered.maxFrameRate() > chosen.maxFrameRate()))
                chosen = offered;
        }
        if (!chosen.isNull())
            m_camera->setCameraFormat(chosen);
    }
    m_camera->start();
    // True says only that the start was requested; a device that fails to open reports it through
    // errorOccurred.
    return true;
}

void MultimediaCaptureDevice::stopCamera() {
    if (m_camera)
        m_camera->stop();
}

void MultimediaCaptureDevice::destroyCamera() {
    // The session lets go of sink and camera before either is deleted, and is itself deleted
    // first. Each step tolerates missing objects, so a call without a created camera is harmless.
    if (m_session) {
        m_session->setVideoSink(nullptr);
        m_session->setCamera(nullptr);
    }
    stopCamera();
    m_session.reset();
    m_sink.reset();
    m_camera.reset();
    m_device = QCameraDevice();
}

void MultimediaCaptureDevice::takeFrame(const QVideoFrame& frame) {
    // A frame already queued can still be delivered after destroyCamera; the camera check drops
    // it.
    if (!frame.isValid() || !m_camera)
        return;
    // The whole frame at the camera's resolution: the still is cut from it.
    const QImage image = frame.toImage();
    // One fixed 32-bit layout means that the preview and the grabbed still do not depend on the
    // camera's pixel format.
    if (!image.isNull())
        showFrame(image.convertToFormat(QImage::Format_RGB32));
}

void MultimediaCaptureDevice::onCameraError(QCamera::Error error, const QString& errorString) {
    if (error == QCamera::NoError)
        return;
    // An unplugged camera reports a read error first; the operator is told it has gone instead.
    if (statusMessagesOn() && attachedDevice(m_device.id()).isNull()) {
        // Later: stopping deletes the camera whose signal this is.
        QMetaObject::invokeMethod(
            this, [this] { noteCamerasChanged(); }, Qt::QueuedConnection);
        return;
    }
    reportCameraError(errorString);
}

} // namespace kavrel
