#pragma once

#include "CameraChoice.h"
#include "CaptureClock.h"
#include "CaptureFormat.h"
#include "PreviewMapping.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kavrel {

class FramePreview;

// The camera as the camera window uses it: start a live preview inside a view, take the frame
// it shows, stop. Called in that order: one StartCameraPreview, any number of GrabCameraFrame,
// one StopCameraPreview (a start after a stop begins afresh, with the camera chosen then).
//
// The start-up sequence, the choice of camera and format, the preview widget, the watch on
// attached cameras and on the frames of the running preview live here; an implementation
// supplies the camera primitives below and hands every frame to showFrame.
//
// The preview is a child widget inside the view's client area showing the frame as
// PreviewLayout lays it out for the format request: at its own pixel size from the view's
// corner for a photo framed at its pixel size (the built-in photo), else scaled so that one
// camera pixel under the frame is one photo pixel; whatever does not fit is clipped by the
// view. The still is the camera's full frame, unmirrored; previewMapping() says which part of
// it a part of the view shows.
class CaptureDevice : public QObject {
    Q_OBJECT
public:
    // Connection attempts of one pass at the most: the first one and those counted 1..9 after
    // it.
    static constexpr int ConnectAttemptLimit = 10;
    // How long one attempt waits for the camera's first frame.
    static constexpr int FirstFrameTimeoutMs = 3000;
    static constexpr int RetryPauseMs = 200;
    // Every attempt and pause of one start together, so that a camera that sends nothing is
    // given up well within 10 s, the rest of the start included.
    static constexpr int StartTimeLimitMs = 9000;
    // The part of it the first camera has when another may be tried after it: one full wait
    // for a first frame and a second attempt, leaving the next camera one full wait and its
    // format change.
    static constexpr int FirstCameraShareMs = 4500;
    // A running preview without a new frame for this long counts as stalled.
    static constexpr int FrameStallMs = 3000;
    static constexpr int FrameWatchIntervalMs = 500;

    CaptureDevice();
    ~CaptureDevice() override;
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Every video input attached now, in the system's order.
    QList<CameraInfo> cameras() const { return listCameras(); }
    // The camera the next start is to use; it falls back as ChooseCamera says when this one is
    // not attached then.
    void selectCamera(const QByteArray& id) { m_selectedId = id; }
    // The camera the preview shows; while stopped, the one the next start would use.
    std::optional<CameraInfo> currentCamera() const;
    // Reads the list of attached cameras again at once. The layer also does it whenever the
    // system reports a change.
    void rescanCameras() { noteCamerasChanged(); }

    // The photo the preview is laid out for and the next start chooses its format for
    // (ChooseCaptureFormat); a running preview takes the new layout at once.
    void setFormatRequest(const FormatRequest& request);
    const FormatRequest& formatRequest() const { return m_request; }
    // The format the last start chose for the request (nothing when the camera lists none).
    std::optional<CameraFormat> chosenFormat() const { return m_chosenFormat; }
    // Whether the running camera would be given another format for the request now: only a
    // restart (RestartCameraPreview) applies it.
    bool formatChangeNeeded() const;

    // Starts the preview of the chosen camera inside view. True when the preview runs; on false
    // no preview widget is left behind. When the camera's frame size is not that of the chosen
    // format, the preview is stopped and started once more with it. Gives up when the camera
    // sends no frame within StartTimeLimitMs. With NextCamera, a chosen camera that does not
    // start leaves room in that time for the one ChooseCamera picks among the others, and
    // fellBackFrom() names the camera that failed.
    enum class Fallback { None, NextCamera };
    bool StartCameraPreview(QWidget* view, Fallback fallback = Fallback::None);
    // Starts the camera in use again in the same view, asking at once for the format chosen for
    // the request now. False when it does not start; the preview is stopped then.
    bool RestartCameraPreview();
    // The camera that failed before the one the last start began instead (NextCamera).
    std::optional<CameraInfo> fellBackFrom() const { return m_fellBackFrom; }
    // The frame the preview shows now, at its own pixel size; a null image when there is none,
    // or when the camera has stopped sending (framesStalled) and the frame shown is old.
    QImage GrabCameraFrame();
    // Stops the camera and removes the preview widget. Always true.
    bool StopCameraPreview();

    // Shows the live preview mirrored left to right; the still is never mirrored.
    void setPreviewMirrored(bool mirrored);
    bool previewMirrored() const { return m_mirrored; }
    // How the preview shows the frame, in the preview widget's logical pixels.
    PreviewMapping previewMapping() const;

    // The widget that hosts the preview inside the view (null when stopped).
    QWidget* previewHost() const { return m_host; }
    // The widget that paints the frames, inside the host (null when stopped).
    QWidget* previewWidget() const;
    // Camera errors are shown to the operator once the preview is running; during the start
    // they only fail the connection attempt.
    bool statusMessagesOn() const { return m_statusMessagesOn; }
    // The running camera has sent no frame for FrameStallMs; a new frame ends it.
    bool framesStalled() const { return m_stalled; }

    // The clock of the start-up's waits and of the frame watch; tests install one that jumps.
    void setClock(std::unique_ptr<CaptureClock> clock) { m_clock = std::move(clock); }
    CaptureClock& clock() const { return *m_clock; }

signals:
    // The list of attached cameras may have changed (a camera plugged in or out, a rescan).
    void camerasChanged();
    // The camera of the running preview has gone; the preview is stopped already.
    void cameraLost(const kavrel::CameraInfo& camera);
    // A connection attempt begins (1 for the first of a pass).
    void connectionAttempt(int attempt);
    // The chosen camera did not start; the start goes on with next.
    void fallingBack(const kavrel::CameraInfo& failed, const kavrel::CameraInfo& next);
    // The running camera stopped sending frames (framesStalled), and started again.
    void framesStopped(const kavrel::CameraInfo& camera);
    void framesResumed(const kavrel::CameraInfo& camera);

protected:
    virtual QList<CameraInfo> listCameras() const = 0;
    virtual QList<CameraFormat> listFormats(const CameraInfo& camera) const = 0;
    // Creates the camera. False when it is not attached; then nothing is made.
    virtual bool createCamera(const CameraInfo& camera) = 0;
    // Starts the camera, with the format when given. False when it fails at once; errors that
    // come later go to reportCameraError, frames to showFrame.
    virtual bool startCamera(const std::optional<CameraFormat>& format) = 0;
    // Stops the camera after a failed attempt; it stays created for the next one.
    virtual void stopCamera() = 0;
    // Stops the camera and deletes what createCamera made.
    virtual void destroyCamera() = 0;
    // The frame a grab returns: the last one shown.
    virtual QImage currentFrame() const { return m_frame; }

    // A new frame from the camera, at the camera's resolution.
    void showFrame(const QImage& frame);
    // A camera error: during the start it fails the attempt, afterwards the operator sees it.
    void reportCameraError(const QString& text);
    // Shows a camera status text in the information box when status messages are on.
    void showStatusMessage(const QString& text);
    // The system reports that cameras were plugged in or out.
    void noteCamerasChanged();

private:
    // With a format, the first connection asks for it at once.
    bool startFirstOf(QWidget* view, const QList<CameraInfo>& cameras,
                      const std::optional<CameraFormat>& format = std::nullopt);
    bool startOne(QWidget* view, const CameraInfo& camera, qint64 deadline,
                  const std::optional<CameraFormat>& format);
    bool connectWithRetries(const std::optional<CameraFormat>& format, qint64 deadline);
    bool connectOnce(const std::optional<CameraFormat>& format, qint64 deadline);
    void layOutPreview();
    void watchFrames();

    std::unique_ptr<CaptureClock> m_clock;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_host;
    QPointer<FramePreview> m_preview;
    QByteArray m_selectedId;
    std::optional<CameraInfo> m_camera;
    FormatRequest m_request;
    std::optional<CameraFormat> m_chosenFormat;
    std::optional<CameraInfo> m_fellBackFrom;
    QImage m_frame;
    PreviewMapping m_mapping;
    bool m_mirrored = false;
    bool m_statusMessagesOn = false;
    qint64 m_lastFrameMs = 0;
    bool m_stalled = false;
    bool m_frameArrived = false;
    bool m_attemptFailed = false;
};

// The capture device the camera window uses: the Qt Multimedia camera unless a test installed
// another factory.
std::unique_ptr<CaptureDevice> CreateCaptureDevice();
// Installs a factory; an empty function restores the Qt Multimedia camera.
void SetCaptureDeviceFactory(std::function<std::unique_ptr<CaptureDevice>()> factory);

} // namespace kavrel
