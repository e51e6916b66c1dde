#pragma once

#include "CaptureDevice.h"

#include <QCamera>
#include <QCameraDevice>
#include <QPointer>
#include <QVideoFrame>

#include <memory>

class QEventLoop;
class QMediaCaptureSession;
class QVideoWidget;

namespace kavrel {

// The camera through Qt Multimedia: the first video input, a capture session and a
// QVideoWidget at the frame's own size. Frames are kept as they reach the user-interface
// thread, so a grab returns what the preview was given last.
class MultimediaCaptureDevice final : public CaptureDevice {
public:
    // How long one connection attempt waits for the camera's first frame.
    static constexpr int FirstFrameTimeoutMs = 3000;

    MultimediaCaptureDevice();
    ~MultimediaCaptureDevice() override;

protected:
    bool createPreview(QWidget* host) override;
    bool connectCamera(const std::optional<QSize>& frameSize) override;
    QSize frameSize() const override { return m_frameSize; }
    bool offersFrameSize(QSize size) const override;
    void destroyPreview() override;
    QImage currentFrame() const override;

private:
    void takeFrame(const QVideoFrame& frame);
    void onCameraError(QCamera::Error error, const QString& errorString);
    void fitPreview();

    QCameraDevice m_device;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    QPointer<QVideoWidget> m_video;
    QVideoFrame m_frame;
    QSize m_frameSize;
    bool m_attemptFailed = false;
    QEventLoop* m_waitForFrame = nullptr;
};

} // namespace kavrel
