#pragma once

#include <QImage>
#include <QWidget>

namespace kavrel {

// The live preview: paints the camera's current frame from its top-left corner, one frame pixel
// on one device pixel (so nothing is scaled on any screen), mirrored left to right on request.
//
// An ordinary widget on purpose: Qt 6.4's QVideoWidget renders into a native child window,
// which covers every sibling widget and is not clipped by the view, so the red frame and the
// still laid over the preview would never be seen.
class FramePreview final : public QWidget {
public:
    explicit FramePreview(QWidget* parent);

    // Shows a new frame, resizing the widget to the frame's size.
    void showFrame(const QImage& frame);
    void setMirrored(bool mirrored);
    bool mirrored() const { return m_mirrored; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    bool m_mirrored = false;
};

} // namespace kavrel
