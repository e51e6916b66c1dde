#pragma once

#include "CaptureFormat.h"
#include "PhotoRender.h"

#include <QPoint>
#include <QRectF>
#include <QSize>

namespace kavrel {

// How the live preview shows the camera's full frame inside the view, in the view's (logical)
// pixels from its inner corner: the frame's top-left corner lies at origin, and view pixel
// (x, y) shows frame pixel ((x - origin.x) / scale, (y - origin.y) / scale), taken from the
// right-hand edge when mirrored. The still is always the full frame, unmirrored, so a part of
// the view (the frame's inside) is a part of the still given by toFrame.
struct PreviewMapping {
    QSize frame;        // the camera frame's pixel size
    double scale = 1.0; // view pixels per frame pixel
    bool mirrored = false;
    QPoint origin = QPoint();

    // The part of the frame that a rectangle of the view shows.
    QRectF toFrame(const QRectF& onView) const;
    // The part of the view that shows a part of the frame (toFrame the other way).
    QRectF toView(const QRectF& inFrame) const;
    // Where the frame lies in the view.
    QRectF shown() const { return QRectF(QPointF(origin), QSizeF(frame) * scale); }
};

// How the preview shows a frame of frameSize for the request in a view whose inside is
// viewSize: at PreviewScale(request) when the frame then covers the view, so that one camera
// pixel under the frame is one photo pixel; a frame too small for that is shown at the scale at
// which it just covers the view, but never above one view pixel per camera pixel. A frame shown
// at its own pixel size starts at the view's corner, as the built-in photo's always has; a
// scaled one is centred on the view, so that the middle of the camera's picture, where the
// examinee sits, is the middle of the view.
PreviewMapping PreviewLayout(QSize frameSize, const FormatRequest& request, QSize viewSize,
                             bool mirrored);

// Where the still lies under a frame of the view, for RenderPhoto, in camera pixels: the part
// of the still the frame covers on the view (frameOnView), its corner rounded to a whole camera
// pixel, with photoScale / mapping.scale camera pixels per photo pixel (photoScale: view pixels
// per photo pixel, PreviewScale of the request). Exactly one when the preview shows the frame
// at the photo's scale, so that every photo pixel is a camera pixel.
PhotoFraming StillFraming(const PreviewMapping& mapping, const QRectF& frameOnView,
                          double photoScale);

} // namespace kavrel
