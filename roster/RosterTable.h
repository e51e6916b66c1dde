#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace kavrel::roster {

// One non-empty row of a roster file, with the row number a spreadsheet program would show
// for it (1-based; blank rows are dropped but still counted).
struct TableRow {
    int sourceRow = 0;
    QStringList cells;
    // Columns (0-based) whose cell a workbook stored as a number of 16 digits or more: a
    // spreadsheet keeps 15 significant digits, so the last ones are already lost.
    QList<int> inexactNumberColumns = {};
};

struct RosterTable {
    QList<TableRow> rows;

    int columnCount() const;
};

// Called now and then while a file is read, with the work done out of the whole (bytes or
// characters). Returning false cancels the read.
using ReadProgress = std::function<bool(qint64 done, qint64 total)>;

struct TableRead {
    RosterTable table;
    QString format; // "UTF-8", "GB18030", "UTF-16", "XLSX": what the file turned out to be
    QString error;  // empty when the file was read; names the file and the reason otherwise
    bool cancelled = false;

    bool ok() const { return error.isEmpty() && !cancelled; }
};

// Reads a roster file: an XLSX workbook (recognised by its zip signature, whatever its
// extension) or delimited text. An old binary .xls is refused with a message saying how to
// convert it.
// Larger files are refused unread: a roster of 50,000 examinees is a few megabytes.
inline constexpr qint64 MaxRosterFileBytes = 256LL * 1024 * 1024;
// A table with more cells is refused as it is read (100,000 examinees of 40 columns): a small
// file can still name millions of cells (one far to the right on each row makes a spreadsheet
// row that wide), and holding them all would exhaust the memory. The same bounds the
// unpacked size of each part of a workbook.
inline constexpr qsizetype MaxRosterCells = 4'000'000;
inline constexpr qint64 MaxUnpackedPartBytes = MaxRosterFileBytes;
// The reason given for a table past MaxRosterCells.
QString TooManyCellsText();
// One cell longer than this is no roster value (a remark runs to a few hundred characters),
// and a table with more text than the second in all is no roster either (100,000 examinees of
// 40 columns of 8 characters): both are refused as they are read. A workbook can use one
// shared string in every row, so the text is counted as each cell uses it.
inline constexpr qsizetype MaxCellCharacters = 10'000;
inline constexpr qsizetype MaxRosterCharacters = 32'000'000;
// The reasons given for them: row and column as a spreadsheet program numbers them (1-based).
QString CellTooLongText(int row, int column, qsizetype length);
QString TooMuchTextText(int row);

// Running out of memory while reading gives RosterOutOfMemoryText as the error.
TableRead ReadRosterTable(const QString& path, const ReadProgress& progress = {});
QString RosterOutOfMemoryText(const QString& path);

} // namespace kavrel::roster
