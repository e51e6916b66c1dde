#include "RosterTable.h"

#include "CsvReader.h"
#include "XlsxReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <new>

namespace kavrel::roster {

namespace {

TableRead refused(const QString& path, const QString& reason) {
    TableRead read;
    read.error =
        QStringLiteral("无法打开名单文件 %1：%2").arg(QDir::toNativeSeparators(path), reason);
    return read;
}

TableRead readRosterTable(const QString& path, const ReadProgress& progress) {
    // Only a regular file (after links): opening a FIFO or a device would block the reading
    // thread for good, and the program with it when it waits for its threads at exit.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return refused(path, QStringLiteral("不是普通文件"));
    // A roster of 50,000 examinees is a few megabytes; a file many times larger was chosen by
    // mistake, and reading it whole would exhaust the memory.
    if (info.size() > MaxRosterFileBytes)
        return refused(
            path, QStringLiteral("文件太大（%1 MB），不像是名单").arg(info.size() / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(path, file.errorString());
    const QByteArray signature = file.peek(8);
    file.close();
    if (signature.startsWith("PK\x03\x04"))
        return ReadXlsxFile(path, progress);
    if (signature.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        TableRead read;
        read.error = QStringLiteral("%1 是旧式的 .xls 工作簿，无法直接读取：请在表格程序中另存为 "
                                    ".xlsx 或 CSV 后再导入")
                         .arg(QDir::toNativeSeparators(path));
        return read;
    }
    return ReadCsvFile(path, progress);
}

} // namespace

QString TooManyCellsText() {
    return QStringLiteral("表格的单元格超过 %1 万个，不像是名单").arg(MaxRosterCells / 10'000);
}

QString CellTooLongText(int row, int column, qsizetype length) {
    return QStringLiteral("第 %1 行第 %2 列的内容有 %3 个字符，超过了 %4 个，不像是名单")
        .arg(row)
        .arg(column)
        .arg(length)
        .arg(MaxCellCharacters);
}

QString TooMuchTextText(int row) {
    return QStringLiteral("表格到第 %1 行时文字已超过 %2 万个字符，不像是名单")
        .arg(row)
        .arg(MaxRosterCharacters / 10'000);
}

int RosterTable::columnCount() const {
    qsizetype count = 0;
    for (const TableRow& row : rows)
        count = std::max(count, row.cells.size());
    return static_cast<int>(count);
}

TableRead ReadRosterTable(const QString& path, const ReadProgress& progress) {
    try {
        return readRosterTable(path, progress);
    } catch (const std::bad_alloc&) {
        TableRead read;
        read.error = RosterOutOfMemoryText(path);
        return read;
    }
}

QString RosterOutOfMemoryText(const QString& path) {
    return QStringLiteral("无法读取名单文件 %1：内存不足").arg(QDir::toNativeSeparators(path));
}

} // namespace kavrel::roster
