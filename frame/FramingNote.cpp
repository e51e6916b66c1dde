/*
 * Shows lines of text on a translucent label that hides itself when given none. Setting the text
 * leaves the geometry alone, so the note has to be placed again when its text or the area changes.
 */
#include "FramingNote.h"

#include <algorithm>

namespace kavrel {

FramingNote::FramingNote(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("FramingNote"));
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(
        QStringLiteral("background: rgba(0, 0, 0, 170); color: white; padding: 3px 6px;"));
    hide();
}

void FramingNote::say(const QStringList& lines) {
    m_lines = lines;
    setText(lines.join(QLatin1Char('\n')));
    setVisible(!lines.isEmpty());
    // Siblings created or raised since would otherwise cover it.
    if (!lines.isEmpty())
        raise();
}

void FramingNote::placeAlong(const QRect& area, Qt::Edge edge) {
    // Text too long for the area is cut off at the area's height.
    const int height = std::min(area.height(), heightForWidth(area.width()));
    // QRect's bottom is its last row: an area of rows 0 to 99 and a height of 20 give 99 + 1 - 20
    // = 80.
    const int top = edge == Qt::TopEdge ? area.top() : area.bottom() + 1 - height;
    setGeometry(area.left(), top, area.width(), height);
}

} // namespace kavrel
