#pragma once

#include "CaptureDevice.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QPointer>

#include <memory>

class QEventLoop;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace kavrel {

// The camera through Qt Multimedia: the first video input and a capture session whose video
// sink feeds a preview widget at the frame's own size.
//
// The preview is an ordinary widget that paints the sink's frames. Qt 6.4's QVideoWidget
// renders into a native child window, which covers every sibling widget and is not clipped by
// the view: the red frame and the still laid over the preview would never be seen.
class MultimediaCaptureDevice final : public CaptureDevice {
public:
    // How long one connection attempt waits for the camera's first frame.
    static constexpr int FirstFrameTimeoutMs = 3000;

    MultimediaCaptureDevice();
    ~MultimediaCaptureDevice() override;

protected:
    bool createPreview(QWidget* host) override;
    bool connectCamera(const std::optional<QSize>& frameSize) override;
    QSize frameSize() const override { return m_frame.size(); }
    bool offersFrameSize(QSize size) const override;
    void destroyPreview() override;
    QImage currentFrame() const override { return m_frame; }

private:
    void takeFrame(const QVideoFrame& frame);
    void onCameraError(QCamera::Error error, const QString& errorString);

    QCameraDevice m_device;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
    QPointer<QWidget> m_preview;
    // The frame the preview shows, as it reached this thread.
    QImage m_frame;
    bool m_attemptFailed = false;
    QEventLoop* m_waitForFrame = nullptr;
};

} // namespace kavrel
