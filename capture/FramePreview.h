#pragma once

#include "PreviewMapping.h"

#include <QImage>
#include <QWidget>

namespace kavrel {

// The live preview: paints the camera's current frame as a PreviewMapping lays it out, placed
// by its owner at the mapping's shown rectangle. At scale 1 one frame pixel covers one of the
// widget's pixels, unscaled; otherwise the frame is scaled smoothly. Mirrored left to right on
// request.
//
// An ordinary widget on purpose: Qt 6.4's QVideoWidget renders into a native child window,
// which covers every sibling widget and is not clipped by the view, so the red frame and the
// still laid over the preview would never be seen.
class FramePreview final : public QWidget {
public:
    explicit FramePreview(QWidget* parent);

    // Shows a new frame at the mapping's scale, mirrored as it says.
    void showFrame(const QImage& frame, const PreviewMapping& mapping);
    void setMirrored(bool mirrored);
    bool mirrored() const { return m_mirrored; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    double m_scale = 1.0;
    bool m_mirrored = false;
};

} // namespace kavrel
