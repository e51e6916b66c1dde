#pragma once

#include "RosterTable.h"

#include <QString>

namespace kavrel::roster {

// Reads the first visible worksheet of an XLSX workbook: the package relationships lead to the
// workbook, its relationships to the sheet and the shared strings. Cells give shared strings,
// inline strings, formula results and numbers (see XlsxNumberText); booleans read TRUE/FALSE.
// Row numbers are the sheet's own. Errors name the file and the reason.
TableRead ReadXlsxFile(const QString& path, const ReadProgress& progress = {});

// A number as a workbook stores it ("2.0240101001E10", "1.50", "-0") written out in plain
// decimal digits, exactly, with no exponent and no needless fraction ("20240101001", "1.5",
// "0"), so that an examinee number typed into a spreadsheet as a number comes out as its
// digits. Text that is not such a number comes back unchanged.
QString XlsxNumberText(const QString& stored);

// Whether a number written out by XlsxNumberText has more whole digits than a spreadsheet
// keeps exactly (15): an 18-digit ID-card number typed as a number is stored as
// 110101199003071000 or near it, and its last digits cannot be recovered.
bool XlsxNumberMayHaveLostDigits(const QString& numberText);

} // namespace kavrel::roster
