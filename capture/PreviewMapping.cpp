#include "PreviewMapping.h"

namespace kavrel {

QRectF PreviewMapping::toFrame(const QRectF& onPreview) const {
    const QRectF unscaled(onPreview.topLeft() / scale, onPreview.size() / scale);
    if (!mirrored)
        return unscaled;
    return QRectF(frame.width() - unscaled.right(), unscaled.top(), unscaled.width(),
                  unscaled.height());
}

} // namespace kavrel
