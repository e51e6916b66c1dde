#pragma once

#include <QDateTime>
#include <QString>

namespace kavrel {

// <AppPath>/<executable base name>.log
QString ErrorLogPath();

// The two-line entry, CR LF after each line:
// "YYYY-MM-DD日 HH:MM:SS  [source]number  " then the description.
QString FormatErrorLogEntry(const QDateTime& time, const QString& ErrDesc, int ErrNum,
                            const QString& ErrSource);

// Appends one entry to the log. Never fails towards its caller: a step that fails is skipped.
void WriteErrorLog(const QString& ErrDesc, const int& ErrNum, const QString& ErrSource);

} // namespace kavrel
