#pragma once

#include "Examinee.h"
#include "PhotoFileName.h"
#include "RosterColumns.h"
#include "RosterTable.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kavrel::roster {

enum class RowProblem {
    EmptyNumber,
    NoName,
    DuplicateNumber, // the same number on rows that differ: none of them is imported
    RepeatedRow,     // a row repeated word for word: the first is imported
    UnsafeNumber,
    UnsafeName,
    UnsafeIdCard,
    UnsafeFileName,    // the values are fine, the file name they make is not
    DuplicateFileName, // different examinees whose photos would get the same file name
    DigitsLost,        // a number or ID-card number the spreadsheet kept as a rounded number
    TooLong,           // a value longer than any of its kind
};

// The longest value of each kind an examinee may have, in characters: a number as long as a
// file name part may be (100), a name of 64 (long transliterated names included), an
// ID-card number of 32 (the 18 of a resident card, or any passport or permit number), a
// session of 64, an extra column's value of 1,000 (a remark) under a header of 100.
inline constexpr qsizetype MaxNumberLength = MaxNamePartLength;
inline constexpr qsizetype MaxNameLength = 64;
inline constexpr qsizetype MaxIdCardLength = 32;
inline constexpr qsizetype MaxSessionLength = 64;
inline constexpr qsizetype MaxExtraLength = 1000;
inline constexpr qsizetype MaxHeaderLength = 100;
// All that an import would write, the values and the header of each extra value counted for
// every examinee: past it the import is refused whole.
inline constexpr qsizetype MaxImportCharacters = MaxRosterCharacters;

struct RowFault {
    RowProblem problem;
    QString detail; // in words for the operator
};

struct BadRow {
    int row = 0; // as a spreadsheet program numbers it
    QString number;
    QList<RowFault> faults;
};

// What an import would do: the examinees it would write, in the file's order, and every row
// it would leave out, with all that is wrong with each.
struct ImportCheck {
    QList<Examinee> examinees;
    QList<BadRow> badRows;
    int dataRows = 0; // rows below the header
    // Why nothing can be imported (a header too long, more text than MaxImportCharacters,
    // naming the row and column), else empty; examinees is empty then.
    QString error;

    bool hasFault(int row, RowProblem problem) const;
};

// Checks the rows of a table under a column mapping: values are trimmed; a row needs a number
// and a name; numbers are compared without case (Windows folders do not tell A1 from a1);
// every value the file name pattern uses, the number always, and the photo's whole file name
// must be safe (see FileNamePattern). Columns outside the mapping become the examinee's extra
// text under their header. A value longer than its kind allows (above) leaves its row out.
ImportCheck CheckRosterRows(const RosterTable& table, const ColumnMapping& mapping,
                            const FileNamePattern& pattern,
                            const QString& extension = QStringLiteral(".jpg"));

// One line of the report: "第 12 行（考生号 A01）：考生号重复：第 3、12 行；没有姓名".
QString BadRowText(const BadRow& row);

} // namespace kavrel::roster
