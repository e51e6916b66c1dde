#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kavrel {

// The camera as the camera window uses it: start a live preview inside a view, take the frame
// it shows, stop. Called in that order: one StartCameraPreview, any number of GrabCameraFrame,
// one StopCameraPreview (a start after a stop begins afresh).
//
// The start-up sequence lives here; an implementation supplies the camera primitives below.
// The preview is a child widget at the top-left corner of the view's client area, at the
// frame's own pixel size (no scaling); whatever does not fit is clipped by the view.
class CaptureDevice {
public:
    // The frame size asked of the camera when it offers it.
    static constexpr QSize WantedFrameSize{352, 288};
    // Connection attempts of one pass: the first one and those counted 1..9 after it.
    static constexpr int ConnectAttemptLimit = 10;

    CaptureDevice() = default;
    virtual ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Starts the preview of the first camera inside view. True when the preview runs; on false
    // no preview widget is left behind. When the camera's frame size is not 352 x 288 but the
    // camera offers that size, the preview is stopped and started once more with it.
    bool StartCameraPreview(QWidget* view);
    // The frame the preview shows now, at its own pixel size; a null image when there is none.
    QImage GrabCameraFrame();
    // Stops the camera and removes the preview widget. Always true.
    bool StopCameraPreview();

    // The widget that hosts the preview inside the view (null when stopped).
    QWidget* previewHost() const { return m_host; }
    // Camera errors are shown to the operator once the preview is running; during the start
    // they only fail the connection attempt.
    bool statusMessagesOn() const { return m_statusMessagesOn; }

protected:
    // Creates the camera and its preview widget as a child of host at (0, 0). False when there
    // is no camera at all; then nothing is made.
    virtual bool createPreview(QWidget* host) = 0;
    // One connection attempt: starts the camera (with frameSize when given) and the preview,
    // and sizes the preview widget to the frame. True when the preview runs; on false the
    // camera is stopped again and the preview widget stays for the next attempt.
    virtual bool connectCamera(const std::optional<QSize>& frameSize) = 0;
    // The size of the frames the running camera delivers.
    virtual QSize frameSize() const = 0;
    virtual bool offersFrameSize(QSize size) const = 0;
    // Stops the camera and deletes what createPreview made.
    virtual void destroyPreview() = 0;
    virtual QImage currentFrame() const = 0;
    // The pause between two connection attempts.
    virtual void pauseBeforeRetry();

    // Shows a camera status text in the information box when status messages are on.
    void showStatusMessage(const QString& text);

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_host;
    bool m_statusMessagesOn = false;
};

// The capture device the camera window uses: the Qt Multimedia camera unless a test installed
// another factory.
std::unique_ptr<CaptureDevice> CreateCaptureDevice();
// Installs a factory; an empty function restores the Qt Multimedia camera.
void SetCaptureDeviceFactory(std::function<std::unique_ptr<CaptureDevice>()> factory);

} // namespace kavrel
