#include "FramePreview.h"

#include <QPainter>

namespace kavrel {

FramePreview::FramePreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CameraPreview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FramePreview::showFrame(const QImage& frame) {
    m_frame = frame;
    const QSize size = (QSizeF(m_frame.size()) / devicePixelRatioF()).toSize();
    if (!m_frame.isNull() && size != this->size())
        resize(size);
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
    if (m_frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    QImage shown = m_frame;
    shown.setDevicePixelRatio(devicePixelRatioF());
    if (m_mirrored) {
        // A whole-pixel flip about the widget's middle: pixel x shows frame pixel width - 1 - x.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(0, 0, shown);
}

} // namespace kavrel
