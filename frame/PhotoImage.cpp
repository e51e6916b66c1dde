/*
 * Paints a shared picture at its own size or stretched, and turns mouse events into signals. The
 * setters store a value and ask for a repaint but never resize the widget, so its owner decides
 * how much of the picture fits. A press is remembered until the release, which decides whether the
 * two make a click.
 */
#include "PhotoImage.h"

#include "MouseCodes.h"
#include "PhotoRender.h"

#include <QPaintEvent>
#include <QPainter>

namespace kavrel {

PhotoImage::PhotoImage(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent has to cover the exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are reported with no button held too, with button code 0.
    setMouseTracking(true);
}

void PhotoImage::setPicture(SharedPhotoPicture picture) {
    m_picture = std::move(picture);
    update();
}

QSize PhotoImage::pictureSize() const {
    return m_picture ? m_picture->size() : QSize();
}

void PhotoImage::setOutline(bool outline) {
    m_outline = outline;
    update();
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
    // An opaque picture needs no fill; a transparent one would otherwise blend with what was
    // painted before.
    if (!m_picture || m_picture->image().hasAlphaChannel())
        painter.fillRect(target, palette().color(QPalette::Window));
    if (m_picture && width() > 0 && height() > 0) {
        // The same sampling as the photo's (PhotoRender), so the photo is what shows here.
        const QSizeF displayed = m_stretch ? QSizeF(size()) : QSizeF(m_picture->size());
        PaintPicture(painter, *m_picture, QPointF(0.0, 0.0), displayed, target);
    }
    if (!m_outline)
        return;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so a widget 100
    // wide needs 99 to get its right line on column 99.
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
    // Read before the flag is cleared below. The release must fall inside the widget, though Qt
    // delivers it from outside as well.
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    // While another button is still held the press stays remembered, so that button's release can
    // click too.
    if (event->buttons() == Qt::NoButton)
        m_pressed = false;
    emit MouseUp(MouseButtonCode(*event), ShiftCode(event->modifiers()), event->position());
    if (click)
        emit Click();
}

} // namespace kavrel
