/*
 * Paints a hollow rectangle as four filled strips and leaves the rest of the widget unpainted.
 */
#include "BorderShape.h"

#include <QPainter>

namespace kavrel {

BorderShape::BorderShape(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void BorderShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // fromRgb ignores the alpha bits, so 0x808080, whose alpha is zero, still paints opaque.
    const QColor colour = QColor::fromRgb(Colour);
    const int w = width();
    const int h = height();
    const int line = std::min({LineWidthPixels, w, h});
    if (line <= 0)
        return;
    painter.fillRect(0, 0, w, line, colour);
    painter.fillRect(0, h - line, w, line, colour);
    painter.fillRect(0, 0, line, h, colour);
    painter.fillRect(w - line, 0, line, h, colour);
}

} // namespace kavrel
