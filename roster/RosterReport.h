#pragma once

#include "RosterStore.h"

#include <QString>

namespace kavrel::roster {

// Writes the report of a roster: a CSV file in UTF-8 with a byte-order mark (so that
// spreadsheet programs take it for UTF-8), one row per examinee in roster order with number,
// name, ID card, session, status, photo file, size, SHA-256, time and desk. Text that a
// spreadsheet would run as a formula (starting with = + - @) is written behind an apostrophe.
// The file is replaced only when complete. Returns the error for the operator, or empty.
QString WriteRosterReport(RosterStore& store, const QString& path);

// One CSV field: quoted as RFC 4180 asks when it holds a separator, a quote or a line break.
QString CsvField(const QString& text);

} // namespace kavrel::roster
