#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;

namespace kavrel {

// The small topmost "please wait" window, driven only through SetProgTitle.
class frmWait : public QDialog {
    Q_OBJECT
public:
    // Shows the window with a message (ProgValue -1, ProgMax 0: message only) or with a
    // progress bar; the call with an empty text, -1 and 0 hides it. Lets the event loop run
    // once before returning, so the window is painted or removed before slow work goes on.
    static void SetProgTitle(const QString& MsgInfo, qint32 ProgValue, qint32 ProgMax);

    // The one window, created on first use.
    static frmWait& instance();

private:
    frmWait();
};

} // namespace kavrel
