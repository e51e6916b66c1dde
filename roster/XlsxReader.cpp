/*
 * Reads the first visible worksheet of an XLSX package into roster rows, streaming the XML of each
 * part. ReadXlsxFile follows relationships from the package root to the workbook, and from there
 * to the sheet and the shared strings. The strings are loaded before the sheet because cells refer
 * to them by index. readSheet walks the rows and has readCell turn each cell into text. Failures
 * are thrown as PackageError and become the error text in ReadXlsxFile; the limits on rows,
 * columns, cells and text are checked during the reading, not after it.
 */
#include "XlsxReader.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QDir>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <optional>

namespace kavrel::roster {

namespace {

constexpr int MaxColumns = 16384; // the widest sheet a spreadsheet program makes (XFD)
constexpr int MaxRows = 1048576;  // and its longest
constexpr int ProgressEveryRows = 1024;
constexpr int MaxExponent = 400; // past the range of a double: not a stored number

// Only the ends of the relationship types are compared: the transitional and strict forms of the
// format use different URI prefixes before the same last word.
const QString OfficeDocumentType = QStringLiteral("/officeDocument");
const QString WorksheetType = QStringLiteral("/worksheet");
const QString SharedStringsType = QStringLiteral("/sharedStrings");

struct Relationship {
    QString type;
    QString target; // a part name inside the package
};

// Thrown inside the reader for a package that cannot be read; becomes TableRead::error.
struct PackageError {
    QString reason;
};

// The part name a relationship target stands for, relative to the part that holds it.
QString resolvePart(const QString& sourcePart, const QString& target) {
    // A leading slash means the package root, but zip entries are named without it.
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : sourcePart.left(slash + 1);
    // cleanPath folds "." and ".." away, since the result must equal a zip entry name:
    // "worksheets/sheet1.xml" named by "xl/workbook.xml" gives "xl/worksheets/sheet1.xml", and
    // "../a.xml" gives "a.xml".
    return QDir::cleanPath(folder + target);
}

// "xl/workbook.xml" keeps its relationships in "xl/_rels/workbook.xml.rels".
QString relationshipsPart(const QString& part) {
    // Without a slash lastIndexOf gives -1, so the folder is empty and the whole name is kept:
    // "workbook.xml" gives "_rels/workbook.xml.rels".
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

// The text of a string item (<si> or <is>): its <t> and rich-text runs, without the phonetic
// guides (<rPh>) that East Asian spreadsheets add. The reader stands on the item's start.
QString readStringItem(QXmlStreamReader& xml) {
    QString text;
    // Copied, because the view that name() returns does not outlive the next readNext. It is the
    // name to stop at, as both kinds of item come through here.
    const QString item = xml.name().toString();
    while (xml.readNext() != QXmlStreamReader::Invalid) {
        if (xml.isEndElement() && xml.name() == item)
            break;
        if (!xml.isStartElement())
            continue;
        // A phonetic guide holds a t element of its own, so it has to be skipped whole. Run
        // elements are simply walked through, which joins the text of their t elements in order.
        if (xml.name() == u"rPh")
            xml.skipCurrentElement();
        else if (xml.name() == u"t")
            text += xml.readElementText();
    }
    return text;
}

// 1-based column of a cell reference such as "AB12"; 0 when it has no letters.
int columnOfReference(QStringView reference) {
    int column = 0;
    for (const QChar c : reference) {
        if (c < u'A' || c > u'Z')
            break;
        // Base 26 with digits 1 to 26 and no zero: "AB12" gives 1, then 1 * 26 + 2 = 28, and stops
        // at the "1".
        column = column * 26 + (c.unicode() - u'A' + 1);
        // Leaving at the first excess keeps a long run of letters from overflowing the int; the
        // caller refuses anything above MaxColumns.
        if (column > MaxColumns)
            return MaxColumns + 1;
    }
    return column;
}

// The end of a part's XML, or an error in it. A part whose data cannot be unpacked ends its
// XML early, and the reader then waits for more that never comes without being at its end.
bool atEndOrError(const QXmlStreamReader& xml) {
    return xml.atEnd() || xml.hasError();
}

// Whitespace alone counts as blank, and so does an empty list, which is what a row of empty cells
// leaves.
bool isBlank(const QStringList& cells) {
    for (const QString& cell : cells) {
        if (!cell.trimmed().isEmpty())
            return false;
    }
    return true;
}

class XlsxPackage {
public:
    explicit XlsxPackage(const QString& path) : m_zip(path) {}

    void open() {
        if (!m_zip.open(QuaZip::mdUnzip))
            throw PackageError{
                QStringLiteral("不是可读的 XLSX 文件（zip 错误 %1）").arg(m_zip.getZipError())};
    }

    // Streams a part through an XML reader. An absent part is an error unless optional; then
    // visit is not called and false comes back.
    bool readPart(const QString& name,
                  const std::function<void(QXmlStreamReader&, QuaZipFile&)>& visit,
                  bool optional = false) {
        if (!m_zip.setCurrentFile(name, QuaZip::csSensitive)) {
            if (optional)
                return false;
            throw PackageError{QStringLiteral("工作簿缺少 %1").arg(name)};
        }
        QuaZipFile part(&m_zip);
        if (!part.open(QIODevice::ReadOnly))
            throw PackageError{
                QStringLiteral("无法解压 %1（zip 错误 %2）").arg(name).arg(part.getZipError())};
        // The unzip hands back no more than a part's stated size.
        if (part.usize() > MaxUnpackedPartBytes)
            throw PackageError{QStringLiteral("%1 解压后太大（%2 MB），不像是名单")
                                   .arg(name)
                                   .arg(part.usize() / (1024 * 1024))};
        QXmlStreamReader xml(&part);
        // visit may stop before the end of the part. It must not call readPart itself: the archive
        // has one current file, and this part is still open on it.
        visit(xml, part);
        if (xml.hasError())
            throw PackageError{QStringLiteral("%1 的 XML 有误（第 %2 行）：%3")
                                   .arg(name)
                                   .arg(xml.lineNumber())
                                   .arg(xml.errorString())};
        // The checksum of a part read to its end is verified on closing, so the zip error is asked
        // for only afterwards. A part that visit left early gets no such check.
        part.close();
        if (part.getZipError() != UNZ_OK)
            throw PackageError{
                QStringLiteral("%1 已损坏（zip 错误 %2）").arg(name).arg(part.getZipError())};
        return true;
    }

    // The relationships of one part by id, with targets already resolved to part names. An empty
    // sourcePart stands for the package itself.
    QHash<QString, Relationship> relationships(const QString& sourcePart, bool optional) {
        QHash<QString, Relationship> found;
        const QString name =
            sourcePart.isEmpty() ? QStringLiteral("_rels/.rels") : relationshipsPart(sourcePart);
        readPart(
            name,
            [&](QXmlStreamReader& xml, QuaZipFile&) {
                while (!atEndOrError(xml)) {
                    xml.readNext();
                    if (!xml.isStartElement() || xml.name() != u"Relationship")
                        continue;
                    const QXmlStreamAttributes attributes = xml.attributes();
                    // An external target is an address outside the package, so resolving it to a
                    // part name would be meaningless.
                    if (attributes.value(QLatin1String("TargetMode")) == u"External")
                        continue;
                    found.insert(
                        attributes.value(QLatin1String("Id")).toString(),
                        {attributes.value(QLatin1String("Type")).toString(),
                         resolvePart(sourcePart,
                                     attributes.value(QLatin1String("Target")).toString())});
                }
            },
            optional);
        return found;
    }

private:
    QuaZip m_zip;
};

QString findTarget(const QHash<QString, Relationship>& relationships, const QString& typeEnd) {
    for (const Relationship& relationship : relationships) {
        if (relationship.type.endsWith(typeEnd))
            return relationship.target;
    }
    return QString();
}

// The relationship id of the first sheet that the workbook does not hide.
QString firstSheetId(XlsxPackage& package, const QString& workbookPart) {
    QString id;
    package.readPart(workbookPart, [&](QXmlStreamReader& xml, QuaZipFile&) {
        // Stops at the first id found, so the order of the sheets in the workbook decides, not
        // their part names.
        while (id.isEmpty() && !atEndOrError(xml)) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != u"sheet")
                continue;
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView state = attributes.value(QLatin1String("state"));
            if (state == u"hidden" || state == u"veryHidden")
                continue;
            for (const QXmlStreamAttribute& attribute : attributes) {
                // r:id, in whichever namespace prefix the workbook declares for relationships.
                if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                    id = attribute.value().toString();
            }
        }
    });
    if (id.isEmpty())
        throw PackageError{QStringLiteral("工作簿里没有可见的工作表")};
    return id;
}

// The shared strings of a workbook. One too long for a cell is not kept, only its length: it is
// refused where a cell uses it.
struct SharedStrings {
    QStringList strings;
    QHash<qsizetype, qsizetype> overlongLengths;
};

SharedStrings readSharedStrings(XlsxPackage& package, const QString& part) {
    SharedStrings shared;
    if (part.isEmpty())
        return shared;
    package.readPart(
        part,
        [&](QXmlStreamReader& xml, QuaZipFile&) {
            while (!atEndOrError(xml)) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == u"si") {
                    // Checked before the next item is read, so the list never grows past
                    // MaxRosterCells entries.
                    if (shared.strings.size() >= MaxRosterCells)
                        throw PackageError{TooManyCellsText()};
                    QString text = readStringItem(xml);
                    if (text.size() > MaxCellCharacters) {
                        // The index is the position the string is about to take. An empty string
                        // is still appended there, because dropping the entry would shift every
                        // later index and give cells the wrong text.
                        shared.overlongLengths.insert(shared.strings.size(), text.size());
                        text = QString();
                    }
                    shared.strings.append(std::move(text));
                }
            }
        },
        true);
    return shared;
}

// One <c> element: its column and its text. The reader stands on the cell's start.
struct Cell {
    int column = 0;
    QString text;
    bool inexactNumber = false;
};

// Reads up to the cell's end tag. row serves the error messages; previousColumn places a cell that
// states no reference.
Cell readCell(QXmlStreamReader& xml, int row, int previousColumn, const SharedStrings& shared) {
    const QStringList& sharedStrings = shared.strings;
    const QXmlStreamAttributes attributes = xml.attributes();
    Cell cell;
    cell.column = columnOfReference(attributes.value(QLatin1String("r")));
    // A cell without a reference follows its predecessor: after column 3 it is column 4, and the
    // first one in a row, where previousColumn is 0, is column 1.
    if (cell.column == 0)
        cell.column = previousColumn + 1;
    if (cell.column > MaxColumns)
        throw PackageError{QStringLiteral("单元格 %1 超出了工作表的列数")
                               .arg(attributes.value(QLatin1String("r")).toString())};
    const QString type = attributes.value(QLatin1String("t")).toString();
    QString value;
    bool hasValue = false;
    while (xml.readNext() != QXmlStreamReader::Invalid) {
        if (xml.isEndElement() && xml.name() == u"c")
            break;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"v") {
            value = xml.readElementText();
            hasValue = true;
        } else if (xml.name() == u"is") {
            cell.text = readStringItem(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
    // Covers inline text and raw values. A shared string passes here, as its value is only an
    // index, and has its length checked through overlongLengths below.
    if (cell.text.size() > MaxCellCharacters || value.size() > MaxCellCharacters)
        throw PackageError{
            CellTooLongText(row, cell.column, std::max(cell.text.size(), value.size()))};
    // An inline string has its text already; a cell with formatting alone returns empty text.
    if (!hasValue)
        return cell;
    if (type == u"s") {
        bool isIndex = false;
        // A failed conversion also yields 0, so isIndex is needed to keep a malformed value from
        // silently taking the first shared string.
        const qsizetype index = value.trimmed().toLongLong(&isIndex);
        if (!isIndex || index < 0 || index >= sharedStrings.size())
            throw PackageError{QStringLiteral("单元格 %1 引用了不存在的共享字符串")
                                   .arg(attributes.value(QLatin1String("r")).toString())};
        if (const auto overlong = shared.overlongLengths.constFind(index);
            overlong != shared.overlongLengths.cend())
            throw PackageError{CellTooLongText(row, cell.column, *overlong)};
        cell.text = sharedStrings[index];
    } else if (type == u"b") {
        cell.text = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    } else if (type.isEmpty() || type == u"n") {
        cell.text = XlsxNumberText(value);
        // Tested on the rewritten text, since the exponent form hides how many digits the whole
        // number has.
        cell.inexactNumber = XlsxNumberMayHaveLostDigits(cell.text);
    } else {
        cell.text = value; // "str" (formula text), "e" (an error such as #N/A), "d" (ISO date)
    }
    return cell;
}

void readSheet(XlsxPackage& package, const QString& part, const SharedStrings& sharedStrings,
               const ReadProgress& progress, TableRead& read) {
    package.readPart(part, [&](QXmlStreamReader& xml, QuaZipFile& file) {
        int rowNumber = 0;
        int rowsRead = 0;
        // Both totals run over the whole sheet. cellsHeld counts the widths of finished rows,
        // empty padding included.
        qsizetype cellsHeld = 0;
        qsizetype charactersHeld = 0;
        while (!atEndOrError(xml)) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != u"row")
                continue;
            // Wider than a row number, so that a stated number past the last row (or a row
            // without one after it) is refused, never wrapped around.
            bool hasNumber = false;
            const qint64 stated = xml.attributes().value(QLatin1String("r")).toLongLong(&hasNumber);
            // Row numbers must rise. A row that states none, or one not above the last, takes the
            // next number: after row 7, a stated 5 becomes 8, while a stated 12 leaves a gap.
            const qint64 number = hasNumber && stated > rowNumber ? stated : qint64(rowNumber) + 1;
            if (number > MaxRows)
                throw PackageError{QStringLiteral("第 %1 行超出了工作表的行数").arg(number)};
            rowNumber = static_cast<int>(number);
            QStringList cells;
            QList<int> inexactNumberColumns;
            int column = 0;
            while (xml.readNext() != QXmlStreamReader::Invalid) {
                if (xml.isEndElement() && xml.name() == u"row")
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() != u"c") {
                    xml.skipCurrentElement();
                    continue;
                }
                Cell cell = readCell(xml, rowNumber, column, sharedStrings);
                // Set before the empty check, so that an empty cell still moves on the position of
                // a following cell without a reference.
                column = cell.column;
                // Empty cells are not stored, so trailing ones do not widen the row; those before
                // a filled cell come back as padding.
                if (cell.text.isEmpty())
                    continue;
                // A shared string adds its full length at every use, although the list holds it
                // once.
                charactersHeld += cell.text.size();
                if (charactersHeld > MaxRosterCharacters)
                    throw PackageError{TooMuchTextText(rowNumber)};
                // Tested before the padding is made, with the width the row would reach. With one
                // cell in column 16384 on each row, 244 rows hold 3,997,696 cells and pass; the
                // next would make 4,014,080 and is refused.
                if (cellsHeld + column > MaxRosterCells)
                    throw PackageError{TooManyCellsText()};
                // Fills the gap up to this column, so that a list index is always the column
                // number less one. The loop does nothing if the row is already that wide.
                while (cells.size() < column)
                    cells.append(QString());
                cells[column - 1] = std::move(cell.text);
                if (cell.inexactNumber)
                    inexactNumberColumns.append(column - 1);
            }
            // Counted before the blank test, so a row dropped for holding only whitespace still
            // uses up the cell limit.
            cellsHeld += cells.size();
            if (!isBlank(cells))
                read.table.rows.append(TableRow{rowNumber, cells, inexactNumberColumns});
            // Blank rows count towards the interval too. Position and size are both in unpacked
            // bytes, so they can be compared.
            if (progress && ++rowsRead % ProgressEveryRows == 0 &&
                !progress(file.pos(), file.size())) {
                // Rows read so far stay in the table; the cancelled flag is what makes ok() false.
                read.cancelled = true;
                return;
            }
        }
    });
}

} // namespace

// Rewrites a stored number as plain decimal text, working on the characters so that no rounding
// through a double can change a digit. The digits are gathered without their point, and the point
// is then placed anew. Text that does not parse as a number comes back exactly as stored,
// surrounding spaces included.
QString XlsxNumberText(const QString& stored) {
    const QString text = stored.trimmed();
    qsizetype i = 0;
    const qsizetype size = text.size();
    bool negative = false;
    if (i < size && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    QString digits;
    qsizetype integerDigits = 0;
    // isDigit also accepts the digits of other scripts, such as full-width ones; the bound of 128
    // keeps to ASCII, which the exponent's subtraction of '0' relies on.
    while (i < size && text[i].isDigit() && text[i].unicode() < 128) {
        digits += text[i++];
        ++integerDigits;
    }
    if (i < size && text[i] == u'.') {
        ++i;
        while (i < size && text[i].isDigit() && text[i].unicode() < 128)
            digits += text[i++];
    }
    if (digits.isEmpty())
        return stored;
    long exponent = 0;
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < size && (text[i] == u'-' || text[i] == u'+'))
            negativeExponent = text[i++] == u'-';
        const qsizetype start = i;
        // Six digits at most, so the exponent cannot overflow. A seventh stays unread, which makes
        // the test for leftover text below return the number as stored.
        while (i < size && text[i].isDigit() && text[i].unicode() < 128 && i - start < 6)
            exponent = exponent * 10 + (text[i++].unicode() - u'0');
        // An "E" with no digits after it is not an exponent, so "12E" is kept as text.
        if (i == start)
            return stored;
        if (negativeExponent)
            exponent = -exponent;
    }
    // Leftover characters mean this is no plain number. The exponent bound also limits the zeros
    // padded in below.
    if (i != size || exponent > MaxExponent || exponent < -MaxExponent)
        return stored;

    // Move the decimal point by the exponent, then drop the zeros that carry no value.
    const qsizetype point = integerDigits + exponent;
    // point is how many digits stand before the decimal point. "1.2345E+3" has digits 12345 and
    // point 1 + 3 = 4, giving 1234 and 5. "5E-3" has point -2, so two zeros go before the 5:
    // 0.005. "1.2E+4" has point 5, so three zeros follow: 12000.
    QString whole;
    QString fraction;
    if (point <= 0) {
        whole = QStringLiteral("0");
        fraction = QString(-point, u'0') + digits;
    } else if (point >= digits.size()) {
        whole = digits + QString(point - digits.size(), u'0');
    } else {
        whole = digits.left(point);
        fraction = digits.mid(point);
    }
    qsizetype leading = 0;
    // Stops one short of the end so that a zero remains: "007" becomes "7", but "000" becomes "0".
    while (leading + 1 < whole.size() && whole[leading] == u'0')
        ++leading;
    whole.remove(0, leading);
    qsizetype kept = fraction.size();
    while (kept > 0 && fraction[kept - 1] == u'0')
        --kept;
    fraction.truncate(kept);

    QString result = whole;
    if (!fraction.isEmpty())
        result += QLatin1Char('.') + fraction;
    // A negative zero such as "-0.0" has been reduced to "0" by now and gets no sign.
    if (negative && result != u"0")
        result.prepend(QLatin1Char('-'));
    return result;
}

// Counts the digits before the point only; a sign is passed over and decimals do not matter.
// "1.2345678901234568E+17" has been rewritten to 123456789012345680, whose 18 digits exceed 15, so
// it is reported.
bool XlsxNumberMayHaveLostDigits(const QString& numberText) {
    constexpr qsizetype ExactDigits = 15;
    qsizetype digits = 0;
    for (const QChar c : numberText) {
        if (c == u'.')
            break;
        if (c.isDigit())
            ++digits;
    }
    return digits > ExactDigits;
}

TableRead ReadXlsxFile(const QString& path, const ReadProgress& progress) {
    // Only PackageError is caught here. An allocation failure passes through to ReadRosterTable,
    // which words its own message.
    TableRead read;
    read.format = QStringLiteral("XLSX");
    try {
        XlsxPackage package(path);
        package.open();
        const QString workbookPart =
            findTarget(package.relationships(QString(), false), OfficeDocumentType);
        if (workbookPart.isEmpty())
            throw PackageError{QStringLiteral("文件里没有工作簿")};
        const QHash<QString, Relationship> workbookRelationships =
            package.relationships(workbookPart, false);
        // An id with no relationship gives an empty Relationship, whose type fails the test below,
        // so it is refused just as a chart sheet is.
        const Relationship sheet = workbookRelationships.value(firstSheetId(package, workbookPart));
        if (!sheet.type.endsWith(WorksheetType))
            throw PackageError{QStringLiteral("第一张表不是工作表")};
        // The part may be absent, as in a workbook with only numbers or inline text. The list is
        // then empty, and a cell that refers to it is refused.
        const SharedStrings sharedStrings =
            readSharedStrings(package, findTarget(workbookRelationships, SharedStringsType));
        readSheet(package, sheet.target, sharedStrings, progress, read);
    } catch (const PackageError& error) {
        // An error can come after many rows were appended; clearing them keeps a partial roster
        // from being taken for a whole one.
        read.table.rows.clear();
        read.error = QStringLiteral("无法读取名单文件 %1：%2")
                         .arg(QDir::toNativeSeparators(path), error.reason);
    }
    return read;
}

} // namespace kavrel::roster
