#pragma once

#include <QDateTime>
#include <QString>

namespace kavrel {

// <AppPath>/<executable base name>.log
QString ErrorLogPath();

// This account's own folder of the program's state: <user's state folder>/Kavrel, the state
// folder being $XDG_STATE_HOME, or ~/.local/state when that is unset or not an absolute path.
QString UserStateFolder();

// Makes UserStateFolder (and the folders above it) when missing, with mode 0700, and takes an
// existing one of this account's that is not a link back to 0700 (as Qt does with its runtime
// folder): the single-instance lock may live there. Returns its path; a folder it could not make
// or mend is left for its user to refuse.
QString EnsureUserStateFolder();

// Where the log goes when the program's folder cannot be written (a program installed under
// /usr or /opt): <user's state folder>/Kavrel/<executable base name>.log, the state folder being
// $XDG_STATE_HOME, or ~/.local/state when that is unset or not an absolute path.
QString StateErrorLogPath();

// The two-line entry, CR LF after each line:
// "YYYY-MM-DD日 HH:MM:SS  [source]number  " then the description.
QString FormatErrorLogEntry(const QDateTime& time, const QString& ErrDesc, int ErrNum,
                            const QString& ErrSource);

// Appends one entry to the log, or to the state folder's log when the log next to the program
// cannot be opened. A link planted under either name is not followed (the entry then goes to
// the other one), only a plain file of this account's is written, and the state folder is not
// used when it is a link or others may write in it (as for the lock). Never fails towards its
// caller: a step that fails is skipped, and when neither log can be opened the entry is lost.
void WriteErrorLog(const QString& ErrDesc, const int& ErrNum, const QString& ErrSource);

} // namespace kavrel
