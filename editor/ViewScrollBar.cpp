#include "ViewScrollBar.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace kavrel {

ViewScrollBar::ViewScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

void ViewScrollBar::paintEvent(QPaintEvent* event) {
    if (isEnabled()) {
        QScrollBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Everything the bar draws (as QScrollBar's own paint sets it) but the thumb.
    option.subControls = QStyle::SC_All;
    option.subControls &= ~QStyle::SubControls(QStyle::SC_ScrollBarSlider);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
}

} // namespace kavrel
