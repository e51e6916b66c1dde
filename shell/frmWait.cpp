#include "frmWait.h"

#include <QCoreApplication>

namespace kavrel {

frmWait::frmWait() : QDialog(nullptr) {}

frmWait& frmWait::instance() {
    static frmWait* window = new frmWait;
    return *window;
}

void frmWait::SetProgTitle(const QString& MsgInfo, qint32 ProgValue, qint32 ProgMax) {
    if (MsgInfo.isEmpty() && ProgValue == -1 && ProgMax == 0)
        instance().hide();
    else
        instance().show();
    QCoreApplication::processEvents();
}

} // namespace kavrel
