/*
 * Carries out the reporting order a trap chose; the warning box comes last, and LogOnly returns
 * before touching any window.
 */
#include "ErrorReport.h"

#include "Dialogs.h"
#include "ErrorLog.h"
#include "frmWait.h"

namespace kavrel {

namespace {
void hideWaitWindow() {
    frmWait::SetProgTitle(QString(), -1, 0);
}
} // namespace

void ReportFailure(const QString& source, const QString& description, int number, ReportOrder order,
                   QWidget* parent) {
    switch (order) {
    case ReportOrder::LogOnly:
        WriteErrorLog(description, number, source);
        return;
    case ReportOrder::HideWaitThenLogThenMessage:
        hideWaitWindow();
        WriteErrorLog(description, number, source);
        break;
    // WriteErrorLog swallows its own exceptions, so a failed log write still lets the wait window
    // go and the message appear.
    case ReportOrder::LogThenHideWaitThenMessage:
        WriteErrorLog(description, number, source);
        hideWaitWindow();
        break;
    }
    AppDialogs().message(parent, description, MessageIcon::Warning);
}

} // namespace kavrel
