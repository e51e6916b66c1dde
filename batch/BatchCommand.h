#pragma once

#include "BatchRun.h"

#include "RosterSession.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>

namespace kavrel::batch {

// How the roster's settings are read: the desks' own reader, handed in by the program (it lives
// with the roster's widgets, which this room does not use).
using RosterSettingsReader = std::function<std::optional<roster::SessionConfig>(QString* error)>;

// What `kavrel batch` was asked to do.
struct BatchCommand {
    enum class Action { Run, Help, Error };
    Action action = Action::Run;
    BatchSettings settings;
    bool useRoster = false;
    QString report; // the CSV report's path, or empty
    QString text;   // Help: the usage; Error: the reason and the usage
};

// Reads the arguments of `kavrel batch` (arguments[0] is the program, arguments[1] "batch"):
// --profile NAME (required), IN and OUT, and the options. A usage error is an Error with the
// reason: an unknown option or profile, a missing or bad value, IN not a folder, OUT the same
// folder as IN, --batch without --roster.
BatchCommand ParseBatchCommand(const QStringList& arguments);

// Runs `kavrel batch`: a progress line that redraws in place on a terminal (plain lines, one a
// picture, where the output is no terminal), Ctrl+C to stop cleanly, the report, a summary. Returns
// the exit status: 0 when every picture was written (or done before), 1 when some need review or
// were refused, 2 for a usage error, 3 when the batch could not run, 130 when interrupted.
int RunBatchCommand(const QStringList& arguments, const RosterSettingsReader& readRoster);

// "已处理 12/100 (12%)，34.5 张/秒，还需 0:03".
QString ProgressLine(const BatchProgress& progress);
// One picture's plain line: "[12/100] a.jpg：已写入" and its reason, if any.
QString RowLine(const BatchRow& row, int done, int total);
// The closing summary: counts by result, time and speed.
QString SummaryText(const BatchOutcome& outcome);

} // namespace kavrel::batch
