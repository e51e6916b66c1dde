#pragma once

#include "PendingRecords.h"
#include "RosterStore.h"
#include "UnrecordedPhotos.h"

#include <QString>

namespace kavrel::roster {

// Writes the report of a roster: a CSV file in UTF-8 with a byte-order mark (so that
// spreadsheet programs take it for UTF-8), one row per examinee in roster order with number,
// name, ID card, session, status, photo file, size, SHA-256, time, desk and a note (离线叫号 for
// a photo taken while its desk could not reach the roster). Then this desk's open conflicts and
// its photos that no record points to (未登记照片), one row each. Text that a spreadsheet would
// run as a formula (starting with = + - @) is written behind an apostrophe. The file is replaced
// only when complete. Returns the error for the operator, or empty.
struct ReportExtras {
    QList<PendingRecord> conflicts;
    QList<UnrecordedPhoto> unrecorded;
};
QString WriteRosterReport(RosterStore& store, const QString& path, const ReportExtras& extras = {});

// One CSV field: quoted as RFC 4180 asks when it holds a separator, a quote or a line break.
QString CsvField(const QString& text);

} // namespace kavrel::roster
