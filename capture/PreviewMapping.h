#pragma once

#include <QRectF>
#include <QSize>

namespace kavrel {

// How the live preview shows the camera's full frame. The preview widget starts at the view's
// inner corner; preview pixel (x, y) shows frame pixel (x / scale, y / scale), taken from the
// right-hand edge when mirrored. The still is always the full frame, unmirrored, so a part of
// the preview (the frame's inside) is a part of the still given by toFrame.
struct PreviewMapping {
    QSize frame;        // the camera frame's pixel size
    double scale = 1.0; // preview pixels per frame pixel
    bool mirrored = false;

    // The part of the frame that a rectangle of the preview (in preview pixels) shows.
    QRectF toFrame(const QRectF& onPreview) const;
    // The part of the preview (in preview pixels) that shows a part of the frame.
    QRectF toPreview(const QRectF& inFrame) const;
};

} // namespace kavrel
