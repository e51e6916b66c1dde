#pragma once

#include "WaitWindowState.h"

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;

namespace kavrel {

// The small topmost "please wait" window, driven only through SetProgTitle. Frameless, kept
// above other windows, not in the task bar, centred on the screen when first shown. Its
// controls are found by their objectNames: fraWait, lbl_MsgInfo (inside fraWait) and pb_Prog.
class frmWait : public QDialog {
    Q_OBJECT
public:
    // Shows the window with a message (ProgValue -1, ProgMax 0: message only) or with a
    // progress bar; the call with an empty text, -1 and 0 hides it. Lets the event loop run
    // once before returning, so the window is painted or removed before slow work goes on.
    // A failure inside is logged under "frmWait.SetProgTitle" and the call returns quietly.
    static void SetProgTitle(const QString& MsgInfo, qint32 ProgValue, qint32 ProgMax);

    // The one window of the program, created on first use.
    static frmWait& instance();

    // A window of its own; the program uses instance(), tests may make fresh ones.
    frmWait();

    // SetProgTitle on this window, without the trap and the yield.
    void setProgTitle(const QString& MsgInfo, qint32 ProgValue, qint32 ProgMax);

    const WaitWindowState& state() const { return m_state; }

    // Only SetProgTitle hides the window: Escape and close requests are ignored.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyState();
    void centreOnScreen();

    WaitWindowState m_state;
    QFrame* fraWait;
    QLabel* lbl_MsgInfo;
    QProgressBar* pb_Prog;
    bool m_placed = false;
};

} // namespace kavrel
