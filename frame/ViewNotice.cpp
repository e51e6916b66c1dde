/*
 * Shows a text strip over a view for a while: tell lays, shows and raises it and starts a one-shot
 * timer whose timeout hides it.
 */
#include "ViewNotice.h"

#include <algorithm>

namespace kavrel {

ViewNotice::ViewNotice(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("ViewNotice"));
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("background: rgb(20, 90, 40); color: white; padding: 3px 6px;"));
    hide();
    m_timer.setSingleShot(true);
    m_timer.setInterval(ShownMs);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
}

void ViewNotice::tell(const QString& text, const QRect& area) {
    setText(text);
    if (text.isEmpty()) {
        m_timer.stop();
        hide();
        return;
    }
    placeAlong(area);
    show();
    raise();
    // Starting a running timer restarts it, so a second text also gets the full 4000 ms.
    m_timer.start();
}

void ViewNotice::placeAlong(const QRect& area) {
    // Wrapped text taller than the area is cut to the area's height.
    const int height = std::min(area.height(), heightForWidth(area.width()));
    setGeometry(area.left(), area.top(), area.width(), height);
}

} // namespace kavrel
