/*
 * Draws three horizontal lines over whatever the widget covers. The targets are turned into rows
 * of the photo once, when they are set; painting scales those rows to the widget's current height,
 * so a resize needs no new targets.
 */
#include "FrameGuides.h"

#include "UShape.h"

#include <QPainter>

namespace kavrel {

namespace {

// Light blue beside the frame's red, seen on dark hair and light backgrounds alike.
const QColor GuideColour(0, 170, 255);

} // namespace

FrameGuides::FrameGuides(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrameGuides"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void FrameGuides::setTargets(const face::FramingTargets& targets, QSize photoSize) {
    // An empty size becomes 1 by 1 so that lineY does not divide by zero.
    m_photoSize = photoSize.isEmpty() ? QSize(1, 1) : photoSize;
    m_guides = face::GuidesFor(targets, m_photoSize);
    update();
}

// Row 240 of a photo 480 high falls at 105 in a widget 210 high.
double FrameGuides::lineY(double photoY) const {
    return photoY * height() / m_photoSize.height();
}

void FrameGuides::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Inside the frame's red lines.
    const int inset = UShape::LineWidthPixels;
    const int left = inset;
    // The last column drawn: with an inset of 2, a width of 100 gives columns 2 to 97.
    const int right = width() - inset - 1;
    if (right <= left)
        return;
    const auto line = [&](double photoY, Qt::PenStyle style) {
        const int y = int(lineY(photoY));
        painter.setPen(QPen(GuideColour, 1, style));
        painter.drawLine(left, y, right, y);
    };
    line(m_guides.crownY, Qt::DashLine);
    line(m_guides.eyeY, Qt::SolidLine);
    line(m_guides.chinY, Qt::DashLine);
}

} // namespace kavrel
