/*
 * Keeps an inner widget fitted to the frame's contents rectangle, again after each change of
 * border or size. The mouse acts on that inner widget and not on the frame, so an event filter on
 * it turns presses, moves and releases into signals and ends them there; other events go on as
 * usual.
 */
#include "PictureBox.h"

#include "MouseCodes.h"

namespace kavrel {

PictureBox::PictureBox(Border border, QWidget* parent)
    : QFrame(parent), m_client(new QWidget(this)) {
    // Lays out m_client, so it relies on the initialiser list having created it.
    setBorder(border);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setMouseTracking(true);
    m_client->installEventFilter(this);
    m_client->setGeometry(contentsRect());
}

void PictureBox::setBorder(Border border) {
    switch (border) {
    case Border::Sunken3D:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(2);
        break;
    case Border::FlatSingle:
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        break;
    case Border::None:
        // The line width can stay as it was: without a frame shape Qt counts a frame width of 0.
        setFrameStyle(QFrame::NoFrame);
        break;
    }
    // A box of 100 by 80 with the sunken border leaves the client 96 by 76, starting at (2, 2).
    m_client->setGeometry(contentsRect());
}

void PictureBox::fillClient(QPalette::ColorRole role) {
    m_client->setBackgroundRole(role);
    // The role alone paints nothing; Qt fills the background only with this switched on.
    m_client->setAutoFillBackground(true);
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    m_client->setGeometry(contentsRect());
}

bool PictureBox::eventFilter(QObject* watched, QEvent* event) {
    // Only the client's events are turned into signals.
    if (watched != m_client)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressed = true;
        emit MouseDown(MouseButtonCode(*mouse), ShiftCode(mouse->modifiers()), mouse->position());
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        emit MouseMove(MouseButtonCode(*mouse), ShiftCode(mouse->modifiers()), mouse->position());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Taken before the flag is cleared. With a client 96 wide, a release at x = 100 still
        // gives MouseUp but no Click.
        const bool click = m_pressed && m_client->rect().contains(mouse->position().toPoint());
        // The press is forgotten only when the last button goes up.
        if (mouse->buttons() == Qt::NoButton)
            m_pressed = false;
        // MouseUp goes out before Click, so listeners see the release first.
        emit MouseUp(MouseButtonCode(*mouse), ShiftCode(mouse->modifiers()), mouse->position());
        if (click)
            emit Click();
        return true;
    }
    default:
        return QFrame::eventFilter(watched, event);
    }
}

} // namespace kavrel
