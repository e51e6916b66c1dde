/*
 * Sorts the rows of a roster table into examinees to import and rows to leave out, with the
 * reasons for each. CheckRosterRows() first has checkRow() judge each row alone, then compares
 * rows by number and by photo file name, and splits them only at the end, because a comparison can
 * still add a fault to a row that looked sound. The passes share one list of checked rows, which
 * the hashes refer to by index, so its order must not change between them. One fault of any kind
 * is enough to keep a row out.
 */
#include "RosterCheck.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace kavrel::roster {

namespace {

// What is known of one row until the final split. row is the source's own row number, quoted in
// messages; it is not the index in the list.
struct CheckedRow {
    int row = 0;
    Examinee examinee;
    QString fileName; // empty when the name could not be made
    QList<RowFault> faults;
};

// An unmapped column (-1) and a row shorter than the table both give an empty string, so a missing
// cell reads like a blank one.
QString cell(const QStringList& cells, int column) {
    return column >= 0 && column < cells.size() ? cells[column].trimmed() : QString();
}

QString rowList(const QList<int>& rows) {
    QStringList numbers;
    for (const int row : rows)
        numbers << QString::number(row);
    return QStringLiteral("第 %1 行").arg(numbers.join(QStringLiteral("、")));
}

// "1.10101E+17": how a spreadsheet shows, and writes into a CSV file, a long number kept as a
// number.
bool LooksLikeRoundedNumber(const QString& value) {
    // The whole value must match, with one digit before the point and a plus sign after the E:
    // "1.10101E+17" and "4E+05" match, "12E+3" and "1.5E-3" do not.
    static const QRegularExpression scientific(QStringLiteral("^[0-9](\\.[0-9]+)?[eE]\\+[0-9]+$"));
    // Most values hold no E, and this cheap search spares them the regular expression.
    const bool hasExponent = value.contains(u'E', Qt::CaseInsensitive);
    return hasExponent && scientific.match(value).hasMatch();
}

// No field means that no single value is to blame: the joined name was refused, or the pattern
// itself has an error.
RowProblem problemOfField(std::optional<NameField> field) {
    if (!field)
        return RowProblem::UnsafeFileName;
    switch (*field) {
    case NameField::IdCard:
        return RowProblem::UnsafeIdCard;
    case NameField::Name:
        return RowProblem::UnsafeName;
    case NameField::Number:
        break;
    }
    return RowProblem::UnsafeNumber;
}

// Columns are 0-based in the mapping and counted from 1 for the operator, so index 2 is shown as
// column 3.
QString tooLongText(const QString& what, int column, qsizetype length, qsizetype limit) {
    return QStringLiteral("%1（第 %2 列）太长：%3 个字符，最多 %4 个")
        .arg(what)
        .arg(column + 1)
        .arg(length)
        .arg(limit);
}

// The values of a row that are longer than their kind allows; each names its column.
QList<RowFault> lengthFaults(const Examinee& examinee, const ColumnMapping& mapping,
                             const QList<int>& extraColumns) {
    QList<RowFault> faults;
    // A value exactly at its limit passes: a name of 64 is accepted and one of 65 is reported. An
    // unmapped column has an empty value, so its -1 never reaches the message.
    const auto check = [&faults](const QString& what, int column, const QString& value,
                                 qsizetype limit) {
        if (value.size() > limit)
            faults.append({RowProblem::TooLong, tooLongText(what, column, value.size(), limit)});
    };
    check(FieldCaption(NameField::Number), mapping.number, examinee.number, MaxNumberLength);
    check(FieldCaption(NameField::Name), mapping.name, examinee.name, MaxNameLength);
    check(FieldCaption(NameField::IdCard), mapping.idCard, examinee.idCard, MaxIdCardLength);
    check(QStringLiteral("考场/场次"), mapping.session, examinee.session, MaxSessionLength);
    for (qsizetype i = 0; i < examinee.extra.size(); ++i) {
        // extraColumns runs parallel to examinee.extra: entry i is the column that value i came
        // from, which the extra pair itself does not hold. checkRow() must therefore append to
        // both lists together.
        const auto& [caption, value] = examinee.extra[i];
        check(QStringLiteral("“%1”").arg(caption), extraColumns[i], value, MaxExtraLength);
    }
    return faults;
}

// Gathers the faults one row has by itself. On the early return for a value too long, fileName is
// still empty but the number is set, so the row is left out of the file name comparison and still
// takes part in the one by number.
CheckedRow checkRow(const TableRow& source, const ColumnMapping& mapping, const QStringList& header,
                    const FileNamePattern& pattern, const QString& extension) {
    CheckedRow checked;
    checked.row = source.sourceRow;
    Examinee& examinee = checked.examinee;
    examinee.number = cell(source.cells, mapping.number);
    examinee.name = cell(source.cells, mapping.name);
    examinee.idCard = cell(source.cells, mapping.idCard);
    examinee.session = cell(source.cells, mapping.session);
    QList<int> extraColumns;
    // Goes by the row's own cells, not the header's. With number in column 0 and name in column 1,
    // a row "A01", "Li", "", "late" gives one extra value, and extraColumns holds 3.
    for (int column = 0; column < source.cells.size(); ++column) {
        if (column == mapping.number || column == mapping.name || column == mapping.idCard ||
            column == mapping.session)
            continue;
        const QString value = cell(source.cells, column);
        if (!value.isEmpty()) {
            examinee.extra.append({ColumnCaption(header, column), value});
            extraColumns.append(column);
        }
    }
    // A value too long is all that is said of its row: the other checks would quote it.
    checked.faults = lengthFaults(examinee, mapping, extraColumns);
    if (!checked.faults.isEmpty())
        return checked;

    if (examinee.number.isEmpty())
        checked.faults.append({RowProblem::EmptyNumber, QStringLiteral("没有考生号")});
    if (examinee.name.isEmpty())
        checked.faults.append({RowProblem::NoName, QStringLiteral("没有姓名")});
    // When the pattern does use the number, fileNameFor() below checks it, and testing it here as
    // well would report the same fault twice.
    if (!examinee.number.isEmpty() && !pattern.uses(NameField::Number)) {
        // The number must make a safe name under any pattern the desk may switch to.
        if (QString reason = UnsafeNamePartReason(examinee.number); !reason.isEmpty())
            checked.faults.append(
                {RowProblem::UnsafeNumber, FieldCaption(NameField::Number) + reason});
    }
    const FileNameResult name = pattern.fileNameFor(examinee, extension);
    // An empty number or name already has its own fault above, so the refusal it causes in
    // fileNameFor() is not added again. An empty ID card has no such fault: under a pattern with
    // {idcard} it is reported as UnsafeIdCard.
    const bool missingValue = (name.field == NameField::Number && examinee.number.isEmpty()) ||
                              (name.field == NameField::Name && examinee.name.isEmpty());
    if (!name.ok() && !missingValue)
        checked.faults.append({problemOfField(name.field), name.error});
    // Empty after a refusal, which keeps the row out of the file name comparison later.
    checked.fileName = name.fileName;

    // A long number kept by a spreadsheet as a number has lost its last digits: the photo
    // would go under a number that is not the examinee's.
    const auto digitsLost = [&](int column, const QString& value) {
        if (column < 0 || value.isEmpty())
            return false;
        // Either sign is enough: the column is listed in the row's inexactNumberColumns, or the
        // text itself has the rounded form.
        return source.inexactNumberColumns.contains(column) || LooksLikeRoundedNumber(value);
    };
    // The number and the ID card are tested separately, so one row can carry this fault twice,
    // once for each caption.
    for (const auto& [column, field, value] :
         {std::tuple{mapping.number, NameField::Number, examinee.number},
          std::tuple{mapping.idCard, NameField::IdCard, examinee.idCard}}) {
        if (digitsLost(column, value))
            checked.faults.append({RowProblem::DigitsLost,
                                   QStringLiteral("%1“%2”在电子表格里存成了数字，已丢失末尾几位"
                                                  "（请把该列设为文本、重新输入后再导出）")
                                       .arg(FieldCaption(field), value)});
    }
    return checked;
}

} // namespace

// row is the source's row number, not an index. CheckRosterRows() puts all the faults of a row
// into one BadRow, so the first entry with that number settles the answer; a row without an entry
// has no fault.
bool ImportCheck::hasFault(int row, RowProblem problem) const {
    for (const BadRow& bad : badRows) {
        if (bad.row != row)
            continue;
        return std::any_of(bad.faults.begin(), bad.faults.end(),
                           [problem](const RowFault& fault) { return fault.problem == problem; });
    }
    return false;
}

ImportCheck CheckRosterRows(const RosterTable& table, const ColumnMapping& mapping,
                            const FileNamePattern& pattern, const QString& extension) {
    ImportCheck check;
    QStringList header;
    qsizetype first = 0;
    // The test for an empty table keeps first() from being called on an empty list, and leaves
    // first at 0 so that the size reserved below cannot be -1.
    if (mapping.firstRowIsHeader && !table.rows.isEmpty()) {
        header = table.rows.first().cells;
        first = 1;
    }
    // The header of each extra column is written with each of its values.
    for (int column = 0; column < header.size(); ++column) {
        if (column == mapping.number || column == mapping.name || column == mapping.idCard ||
            column == mapping.session)
            continue;
        const QString caption = header[column].trimmed();
        // One header too long refuses the whole import before any row is checked, so dataRows is 0
        // and badRows is empty in that result.
        if (caption.size() > MaxHeaderLength) {
            check.error = QStringLiteral("第 %1 行（表头）的%2")
                              .arg(table.rows.first().sourceRow)
                              .arg(tooLongText(QStringLiteral("列名"), column, caption.size(),
                                               MaxHeaderLength));
            return check;
        }
    }
    QList<CheckedRow> rows;
    rows.reserve(table.rows.size() - first);
    QHash<QString, QList<qsizetype>> byNumber;
    for (qsizetype i = first; i < table.rows.size(); ++i) {
        rows.append(checkRow(table.rows[i], mapping, header, pattern, extension));
        // The index is into rows, which is one behind table.rows when there is a header. Empty
        // numbers are not grouped, or all rows without a number would count as duplicates of each
        // other.
        if (!rows.last().examinee.number.isEmpty())
            byNumber[rows.last().examinee.number.toCaseFolded()].append(rows.size() - 1);
    }
    check.dataRows = static_cast<int>(rows.size());

    for (const QList<qsizetype>& same : std::as_const(byNumber)) {
        if (same.size() < 2)
            continue;
        // The whole group must equal its first row to count as repeated. Say rows 3, 5 and 9 share
        // a number: if all are equal, 5 and 9 are marked RepeatedRow and 3 stays; if only 9
        // differs, all three are marked DuplicateNumber, since nothing tells which one is right.
        const bool repeated = std::all_of(same.begin(), same.end(), [&](qsizetype index) {
            return rows[index].examinee == rows[same.first()].examinee;
        });
        QList<int> rowNumbers;
        for (const qsizetype index : same)
            rowNumbers << rows[index].row;
        for (qsizetype k = 0; k < same.size(); ++k) {
            // k is a place in the group and same[k] an index into rows. Groups were filled in
            // table order, so k = 0 is the earliest row, the one that is kept.
            CheckedRow& row = rows[same[k]];
            if (repeated && k > 0)
                row.faults.append({RowProblem::RepeatedRow,
                                   QStringLiteral("与第 %1 行完全相同").arg(rowNumbers.first())});
            else if (!repeated)
                row.faults.append({RowProblem::DuplicateNumber,
                                   QStringLiteral("考生号重复：%1").arg(rowList(rowNumbers))});
        }
    }

    // Different examinees whose photos would overwrite each other's.
    QHash<QString, QList<qsizetype>> byFileName;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A repeated row makes the same file name as the row kept in its place, so counting it
        // would only list the same examinee again.
        const bool isDuplicateOfKept =
            std::any_of(rows[i].faults.begin(), rows[i].faults.end(), [](const RowFault& fault) {
                return fault.problem == RowProblem::RepeatedRow;
            });
        // Keyed without case, as "A01.jpg" and "a01.jpg" are one file in a Windows folder.
        if (!rows[i].fileName.isEmpty() && !isDuplicateOfKept)
            byFileName[rows[i].fileName.toCaseFolded()].append(i);
    }
    for (const QList<qsizetype>& same : std::as_const(byFileName)) {
        QList<int> rowNumbers;
        QStringList numbers;
        for (const qsizetype index : same) {
            rowNumbers << rows[index].row;
            numbers << rows[index].examinee.number.toCaseFolded();
        }
        // Rows that share their number as well were already reported as duplicates of that number.
        // Only two or more different numbers make this fault, as when A01 and A02 have the same
        // name under "{name}.jpg".
        numbers.removeDuplicates();
        if (numbers.size() < 2)
            continue;
        for (const qsizetype index : same)
            rows[index].faults.append({RowProblem::DuplicateFileName,
                                       QStringLiteral("照片文件名“%1”重复：%2")
                                           .arg(rows[index].fileName, rowList(rowNumbers))});
    }

    qsizetype written = 0;
    for (CheckedRow& row : rows) {
        if (!row.faults.isEmpty()) {
            check.badRows.append(BadRow{row.row, row.examinee.number, row.faults});
            continue;
        }
        const Examinee& examinee = row.examinee;
        // Only rows without faults are counted. The caption of an extra column is added for each
        // value under it, so a caption of 10 characters over 1,000 filled cells adds 10,000.
        written += examinee.number.size() + examinee.name.size() + examinee.idCard.size() +
                   examinee.session.size();
        for (const auto& [caption, value] : examinee.extra)
            written += caption.size() + value.size();
        // Tested before the examinee is added, and a total exactly at the limit passes. Past it
        // the examinees gathered so far are dropped, because an import of part of the roster would
        // look complete.
        if (written > MaxImportCharacters) {
            check.examinees.clear();
            check.error = QStringLiteral("到第 %1 行时要导入的文字已超过 %2 万个字符，不像是名单")
                              .arg(row.row)
                              .arg(MaxImportCharacters / 10'000);
            return check;
        }
        // Moved, not copied, since no later step reads the checked rows.
        check.examinees.append(std::move(row.examinee));
    }
    return check;
}

QString BadRowText(const BadRow& row) {
    QStringList faults;
    for (const RowFault& fault : row.faults)
        faults << fault.detail;
    // A number too long to be one is shown by its start.
    constexpr qsizetype ShownNumber = 40;
    // A number of 41 characters or more is cut to its first 40 and an ellipsis, so that one bad
    // cell cannot fill the report. Without a number the bracket is left out and the row number
    // alone says where.
    const QString number = row.number.size() > ShownNumber
                               ? row.number.left(ShownNumber) + QStringLiteral("…")
                               : row.number;
    const QString where = number.isEmpty()
                              ? QStringLiteral("第 %1 行").arg(row.row)
                              : QStringLiteral("第 %1 行（考生号 %2）").arg(row.row).arg(number);
    return where + QStringLiteral("：") + faults.join(QStringLiteral("；"));
}

} // namespace kavrel::roster
