/*
 * Converts rectangles between view and camera frame, and works out the mapping for it.
 * PreviewLayout sets the scale and origin that toFrame, toView and StillFraming then read.
 * Coordinates stay fractional except the origin and the still's corner, which are rounded to whole
 * pixels.
 */
#include "PreviewMapping.h"

#include <algorithm>
#include <cmath>

namespace kavrel {

QRectF PreviewMapping::toFrame(const QRectF& onView) const {
    const QRectF unscaled((onView.topLeft() - QPointF(origin)) / scale, onView.size() / scale);
    if (!mirrored)
        return unscaled;
    // Mirroring swaps the edges: in a 640-wide frame, 100 to 300 becomes 340 to 540.
    return QRectF(frame.width() - unscaled.right(), unscaled.top(), unscaled.width(),
                  unscaled.height());
}

QRectF PreviewMapping::toView(const QRectF& inFrame) const {
    const QRectF unmirrored = mirrored ? QRectF(frame.width() - inFrame.right(), inFrame.top(),
                                                inFrame.width(), inFrame.height())
                                       : inFrame;
    return QRectF(QPointF(origin) + unmirrored.topLeft() * scale, unmirrored.size() * scale);
}

PreviewMapping PreviewLayout(QSize frameSize, const FormatRequest& request, QSize viewSize,
                             bool mirrored) {
    PreviewMapping mapping{frameSize, 1.0, mirrored, QPoint()};
    // An empty frame would divide by zero below; scale 1 keeps toFrame usable.
    if (frameSize.isEmpty())
        return mapping;
    const double covering = std::max(double(viewSize.width()) / frameSize.width(),
                                     double(viewSize.height()) / frameSize.height());
    // A 640 x 480 frame in a 400 x 360 view needs 0.75 to cover it, so a PreviewScale of 0.5 is
    // raised to 0.75 and origin.x becomes -40.
    mapping.scale = std::min(1.0, std::max(PreviewScale(request), covering));
    if (mapping.scale < 1.0) {
        const QSizeF shown = QSizeF(frameSize) * mapping.scale;
        mapping.origin = QPoint(int(std::lround((viewSize.width() - shown.width()) / 2.0)),
                                int(std::lround((viewSize.height() - shown.height()) / 2.0)));
    }
    return mapping;
}

PhotoFraming StillFraming(const PreviewMapping& mapping, const QRectF& frameOnView,
                          double photoScale) {
    const QRectF covered = mapping.toFrame(frameOnView);
    const QPoint corner = covered.topLeft().toPoint();
    return {mapping.frame, -corner, photoScale / mapping.scale};
}

} // namespace kavrel
