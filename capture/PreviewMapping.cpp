#include "PreviewMapping.h"

namespace kavrel {

QRectF PreviewMapping::toFrame(const QRectF& onPreview) const {
    const QRectF unscaled(onPreview.topLeft() / scale, onPreview.size() / scale);
    if (!mirrored)
        return unscaled;
    return QRectF(frame.width() - unscaled.right(), unscaled.top(), unscaled.width(),
                  unscaled.height());
}

QRectF PreviewMapping::toPreview(const QRectF& inFrame) const {
    const QRectF unmirrored = mirrored ? QRectF(frame.width() - inFrame.right(), inFrame.top(),
                                                inFrame.width(), inFrame.height())
                                       : inFrame;
    return QRectF(unmirrored.topLeft() * scale, unmirrored.size() * scale);
}

} // namespace kavrel
