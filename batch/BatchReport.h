#pragma once

#include "BatchRow.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kavrel::batch {

// The report's columns, in order.
QStringList ReportHeader();
// One row's fields, in the columns' order: the shares in per cent with one decimal, the checks
// that failed joined by "；", the output file in native form, no bytes or quality for a photo
// not written. Text that a spreadsheet would run as a formula is written behind an apostrophe.
QStringList ReportFields(const BatchRow& row);

// Writes the report as a CSV file in UTF-8 with a byte-order mark, as the roster's report, one
// row a picture in the order given. The file is replaced only when complete. Returns the error
// for the operator, or empty.
QString WriteBatchReport(const QList<BatchRow>& rows, const QString& path);

} // namespace kavrel::batch
