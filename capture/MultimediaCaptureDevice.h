#pragma once

#include "CaptureDevice.h"

#include <QCamera>
#include <QCameraDevice>

#include <memory>

class QMediaCaptureSession;
class QMediaDevices;
class QVideoFrame;
class QVideoSink;

namespace kavrel {

// The camera through Qt Multimedia: the chosen video input and a capture session whose video
// sink hands every frame, converted to an image at the camera's resolution, to the preview.
// The system's device-change signal keeps the list of cameras current.
class MultimediaCaptureDevice final : public CaptureDevice {
public:
    MultimediaCaptureDevice();
    ~MultimediaCaptureDevice() override;

protected:
    QList<CameraInfo> listCameras() const override;
    QList<CameraFormat> listFormats(const CameraInfo& camera) const override;
    bool createCamera(const CameraInfo& camera) override;
    bool startCamera(const std::optional<CameraFormat>& format) override;
    void stopCamera() override;
    void destroyCamera() override;

private:
    void takeFrame(const QVideoFrame& frame);
    void onCameraError(QCamera::Error error, const QString& errorString);

    std::unique_ptr<QMediaDevices> m_devices;
    QCameraDevice m_device;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
};

} // namespace kavrel
