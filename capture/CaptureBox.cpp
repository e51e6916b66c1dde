/*
 * Draws a border and keeps a child widget fitted to the area inside it, from construction through
 * every resize.
 */
#include "CaptureBox.h"

#include <QResizeEvent>

namespace kavrel {

CaptureBox::CaptureBox(Border border, QWidget* parent)
    : QFrame(parent), m_client(new QWidget(this)) {
    if (border == Border::Sunken3D) {
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    } else {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setBackgroundRole(QPalette::Base);
    m_client->setAutoFillBackground(true);
    // Must follow the frame style, because the border width decides contentsRect().
    m_client->setGeometry(contentsRect());
}

void CaptureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    m_client->setGeometry(contentsRect());
}

} // namespace kavrel
