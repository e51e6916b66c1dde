/*
 * Keeps the last frame with its scale and mirroring, and repaints from them on each paint event.
 * showFrame also moves the widget to the mapping's rectangle, so a new layout takes effect with
 * the frame that carries it.
 */
#include "FramePreview.h"

#include <QPainter>

namespace kavrel {

FramePreview::FramePreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CameraPreview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FramePreview::showFrame(const QImage& frame, const PreviewMapping& mapping) {
    m_frame = frame;
    m_scale = mapping.scale;
    m_mirrored = mapping.mirrored;
    if (!m_frame.isNull()) {
        const QRect place = mapping.shown().toAlignedRect();
        if (place != geometry())
            setGeometry(place);
    }
    update();
}

void FramePreview::setMirrored(bool mirrored) {
    if (mirrored == m_mirrored)
        return;
    m_mirrored = mirrored;
    update();
}

void FramePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF shown = QSizeF(m_frame.size()) * m_scale;
    // The widget's rectangle is rounded outwards to whole pixels, so a fractional frame size
    // leaves a strip uncovered. Qt does not clear an opaque-paint widget, so it is blackened here.
    if (m_frame.isNull() || shown != QSizeF(size()))
        painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    if (m_mirrored) {
        // A flip about the frame's middle: view x shows frame x = width - x / scale.
        painter.translate(shown.width(), 0);
        painter.scale(-1, 1);
    }
    if (m_scale == 1.0) {
        painter.drawImage(QPointF(0, 0), m_frame);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), shown), m_frame);
}

} // namespace kavrel
