#pragma once

#include "Failure.h"

#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace kavrel {

// The order in which a trap reports a failure; each trapping procedure has its own.
enum class ReportOrder {
    LogOnly,
    HideWaitThenLogThenMessage,
    LogThenHideWaitThenMessage,
};

// Reports one failure under a source label ("frmEditPhoto.tb_EditPhoto_ButtonClick"):
// writes the log entry, hides the wait window and shows the description in a warning box,
// in the order given. The message box is modal (through the application's dialogs).
void ReportFailure(const QString& source, const QString& description, int number, ReportOrder order,
                   QWidget* parent = nullptr);

// Runs body with a trap installed: a Failure or any other exception that leaves it is reported
// with ReportFailure. Returns true when body ran to its end.
template <typename Body>
bool RunTrapped(const QString& source, ReportOrder order, QWidget* parent, Body&& body) {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const Failure& failure) {
        ReportFailure(source, failure.description(), failure.number(), order, parent);
    } catch (const std::bad_alloc&) {
        ReportFailure(source, QStringLiteral("内存不足"), 7, order, parent);
    } catch (const std::exception& error) {
        ReportFailure(source, QString::fromUtf8(error.what()), 0, order, parent);
    }
    return false;
}

} // namespace kavrel
