/*
 * Shows progress messages in one shared window. A call to the static SetProgTitle goes to the
 * shared instance, whose WaitWindowState decides what is to be seen; applyState then copies that
 * state into the label, the bar and the window's visibility. The widgets hold no rules of their
 * own, so a change of behaviour belongs in the state class and only its display here.
 */
#include "frmWait.h"

#include "ErrorReport.h"
#include "Twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <qdrawutil.h>

namespace kavrel {

namespace {
using Layout = WaitWindowState;
}

frmWait::frmWait()
    : QDialog(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      fraWait(new QFrame(this)), lbl_MsgInfo(new QLabel(fraWait)),
      pb_Prog(new QProgressBar(fraWait)) {
    setObjectName(QStringLiteral("frmWait"));
    // It tells the operator to wait; it never takes the input from the window that called it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt leaves this window out when it decides whether the last window has closed and the
    // application should quit.
    setAttribute(Qt::WA_QuitOnClose, false);
    setModal(false);

    const TwipsPerPixel factors = ScreenTwipsPerPixel();
    setFixedSize(TwipsToPixelRect(0, 0, Layout::WindowWidth, Layout::WindowHeight, factors).size());

    fraWait->setObjectName(QStringLiteral("fraWait"));
    fraWait->setFrameStyle(QFrame::Box | QFrame::Sunken);
    fraWait->setGeometry(TwipsToPixelRect(Layout::FrameLeft, Layout::FrameTop, Layout::FrameWidth,
                                          Layout::FrameHeight, factors));

    lbl_MsgInfo->setObjectName(QStringLiteral("lbl_MsgInfo"));
    lbl_MsgInfo->setAlignment(Qt::AlignCenter);

    pb_Prog->setObjectName(QStringLiteral("pb_Prog"));
    pb_Prog->setTextVisible(false);
    pb_Prog->setGeometry(TwipsToPixelRect(Layout::BarLeft, Layout::BarTop, Layout::BarWidth,
                                          Layout::BarHeight, factors));
    // The state starts as not visible, so this first pass fills the controls and leaves the window
    // hidden.
    applyState();
}

frmWait& frmWait::instance() {
    // Only the pointer is static: no destructor runs for the window at program exit, when the
    // QApplication may already be gone. The first call must come after the QApplication exists.
    static frmWait* window = new frmWait;
    return *window;
}

void frmWait::SetProgTitle(const QString& MsgInfo, qint32 ProgValue, qint32 ProgMax) {
    RunTrapped(QStringLiteral("frmWait.SetProgTitle"), ReportOrder::LogOnly, nullptr, [&] {
        // The first call also builds the window, and does so inside the trap.
        instance().setProgTitle(MsgInfo, ProgValue, ProgMax);
        // This delivers pending events for the whole program, not only this window's painting, so
        // slots of other windows can run before SetProgTitle returns.
        QCoreApplication::processEvents();
    });
}

void frmWait::setProgTitle(const QString& MsgInfo, qint32 ProgValue, qint32 ProgMax) {
    m_state.apply(MsgInfo, ProgValue, ProgMax);
    applyState();
}

void frmWait::applyState() {
    const TwipsPerPixel factors = ScreenTwipsPerPixel();
    lbl_MsgInfo->setText(m_state.message());
    lbl_MsgInfo->setGeometry(TwipsToPixelRect(Layout::LabelLeft, m_state.labelTop(),
                                              Layout::LabelWidth, Layout::LabelHeight, factors));
    // The range goes first because QProgressBar ignores a value outside it: going from 0..100 to
    // 300 of 500, setting the value first would lose the 300.
    pb_Prog->setRange(0, m_state.barMaximum());
    pb_Prog->setValue(m_state.barValue());
    pb_Prog->setVisible(m_state.barShown());

    if (!m_state.visible()) {
        hide();
        return;
    }
    // Centring happens once; later calls leave the window where it is.
    if (!m_placed) {
        centreOnScreen();
        m_placed = true;
    }
    show();
}

void frmWait::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // At 15 twips per pixel the window is 368 x 74, which on a 1920 x 1080 screen puts its
    // top-left corner at (776, 503).
    QRect placed(QPoint(), size());
    placed.moveCenter(screen->geometry().center());
    move(placed.topLeft());
}

// QDialog calls reject() on Escape, so an empty body keeps the window up. The hide() in applyState
// passes through neither this nor closeEvent.
void frmWait::reject() {}

void frmWait::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void frmWait::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The raised edge a dialog frame would have; the window itself has no frame.
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), false);
}

} // namespace kavrel
