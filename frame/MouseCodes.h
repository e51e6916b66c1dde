#pragma once

#include <QMouseEvent>
#include <QPointF>

namespace kavrel {

// The button and shift codes that the windows' mouse and key rules use, taken from Qt events:
// Button 1 left, 2 right, 4 middle (for a move: the buttons held); Shift 1 Shift, 2 Ctrl, 4 Alt.
inline int MouseButtonCode(const QMouseEvent& event) {
    const Qt::MouseButtons buttons =
        event.type() == QEvent::MouseMove ? event.buttons() : Qt::MouseButtons(event.button());
    return int(buttons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton));
}

inline int ShiftCode(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

} // namespace kavrel
