#include "PhotoImage.h"

#include "MouseCodes.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace kavrel {

PhotoImage::PhotoImage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void PhotoImage::setPicture(SharedPhotoPicture picture) {
    m_picture = std::move(picture);
    update();
}

QSize PhotoImage::pictureSize() const {
    return m_picture ? m_picture->size() : QSize();
}

void PhotoImage::setStretch(bool stretch) {
    if (m_stretch == stretch)
        return;
    m_stretch = stretch;
    update();
}

void PhotoImage::paintEvent(QPaintEvent* event) {
    // A zoomed picture may be many times larger than its box: paint only what shows.
    const QRect target = event->rect() & visibleRegion().boundingRect() & rect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    if (!m_picture || m_picture->image().hasAlphaChannel())
        painter.fillRect(target, palette().color(QPalette::Window));
    if (m_picture && width() > 0 && height() > 0) {
        if (m_stretch) {
            const double scale = std::min(double(width()) / m_picture->size().width(),
                                          double(height()) / m_picture->size().height());
            const QImage& level = m_picture->levelFor(scale);
            // The same widget-to-picture mapping whatever part is painted, so the cut copy
            // shows exactly the pixels that the view showed at the same place.
            const double sx = double(level.width()) / width();
            const double sy = double(level.height()) / height();
            const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx,
                                target.height() * sy);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(target), level, source);
        } else {
            painter.drawImage(target.topLeft(), m_picture->image(), target);
        }
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PhotoImage::mousePressEvent(QMouseEvent* event) {
    m_pressed = true;
    emit MouseDown(MouseButtonCode(*event), ShiftCode(event->modifiers()), event->position());
}

void PhotoImage::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMove(MouseButtonCode(*event), ShiftCode(event->modifiers()), event->position());
}

void PhotoImage::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    if (event->buttons() == Qt::NoButton)
        m_pressed = false;
    emit MouseUp(MouseButtonCode(*event), ShiftCode(event->modifiers()), event->position());
    if (click)
        emit Click();
}

} // namespace kavrel
