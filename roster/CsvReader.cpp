/*
 * Turns the bytes of a roster file into rows of cells. ReadCsvFile loads the whole file,
 * DecodeRosterText settles its encoding and yields the text, and ParseDelimitedText walks that
 * text once, cutting it into records. Refusals travel back as a message in the result's error
 * field, and ReadCsvFile puts the file's path in front of it. The size limits are checked while
 * parsing, so an oversized roster is given up at the field that breaks one.
 */
#include "CsvReader.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace kavrel::roster {

namespace {

constexpr QChar Quote = u'"';

// Decodes the whole of bytes, or nothing when a byte sequence is invalid in the encoding.
std::optional<QString> decodeStrictly(QStringDecoder& decoder, QByteArrayView bytes) {
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Counts commas and tabs up to the first line break outside quotes. A doubled quote flips the
// state twice and so changes nothing. A tie goes to the comma, which also covers a file with a
// single column: one comma and one tab give a comma, one comma and two tabs give a tab.
QChar separatorOf(const QString& text) {
    int commas = 0;
    int tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == Quote) {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == u',')
                ++commas;
            else if (c == u'\t')
                ++tabs;
            else if (c == u'\n' || c == u'\r')
                break;
        }
    }
    return tabs > commas ? QChar(u'\t') : QChar(u',');
}

// Qt's UTF-16 decoder lets a surrogate without its partner through, and keeps an odd last byte
// to itself: either means the file is not the UTF-16 its mark says.
bool isWholeUtf16(QByteArrayView bytes, const QString& text) {
    if (bytes.size() % 2 != 0)
        return false;
    // A proper pair is stepped over as two units. A high surrogate at the end or before anything
    // but a low one, and a low one met on its own, reach the second test and fail.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return false;
    }
    return true;
}

// A record of separators and spaces only, such as ", ,", counts as blank, and so does a list
// without cells.
bool isBlank(const QStringList& cells) {
    for (const QString& cell : cells) {
        if (!cell.trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace

DecodedText DecodeRosterText(const QByteArray& bytes) {
    DecodedText decoded;
    std::optional<QString> text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE);
        decoded.encoding = QStringLiteral("UTF-16");
        const QByteArrayView body = QByteArrayView(bytes).sliced(2);
        text = decodeStrictly(decoder, body);
        if (text && !isWholeUtf16(body, *text)) {
            decoded.error = QStringLiteral("文件以 UTF-16 标记开头，内容却不是有效的 UTF-16");
            return decoded;
        }
    } else {
        // UTF-8 has to be tried before GB18030: many UTF-8 byte sequences are also valid GB18030
        // and would decode without an error into the wrong characters.
        QStringDecoder utf8(QStringConverter::Utf8);
        decoded.encoding = QStringLiteral("UTF-8");
        text = decodeStrictly(utf8, bytes);
        // The mark settles the encoding, so there is no second try as GB18030, which could turn a
        // damaged UTF-8 file into wrong names.
        if (!text && bytes.startsWith("\xEF\xBB\xBF")) {
            decoded.error = QStringLiteral("文件以 UTF-8 标记开头，内容却不是有效的 UTF-8");
            return decoded;
        }
        if (!text) {
            // Qt reaches GB18030 through ICU: it is not one of the built-in encodings.
            QStringDecoder gb18030("GB18030");
            if (!gb18030.isValid()) {
                decoded.error = QStringLiteral("文件不是 UTF-8 文本，而此程序所用的 Qt 不能读取 "
                                               "GB18030：请把文件另存为 UTF-8");
                return decoded;
            }
            decoded.encoding = QStringLiteral("GB18030");
            text = decodeStrictly(gb18030, bytes);
        }
    }
    if (!text) {
        decoded.error = QStringLiteral("文件既不是 UTF-8 也不是 GB18030 文本");
        return decoded;
    }
    // NUL is a valid character in all of these encodings, so the decoders do not report it. The
    // text is handed over only after this test; on an error it stays empty.
    if (text->contains(QChar(u'\0'))) {
        decoded.error = QStringLiteral("文件含有空字符，不是文本文件");
        return decoded;
    }
    decoded.text = std::move(*text);
    return decoded;
}

TableRead ParseDelimitedText(const QString& text, const ReadProgress& progress) {
    TableRead read;
    const QChar separator = separatorOf(text);
    const qsizetype size = text.size();
    const QChar* const chars = text.constData();
    constexpr int ProgressEveryRecords = 2048;
    // Drops the rows already read, so that a refused roster is never taken for a short one.
    // Cancelling, further down, keeps them and sets only the cancelled flag.
    const auto refuse = [&read](const QString& reason) {
        read.table.rows.clear();
        read.error = reason;
        return read;
    };

    qsizetype i = 0;
    int record = 1;
    QStringList cells;
    QString field;
    // Running totals over the whole text, never reset between records; blank records count towards
    // them too, although they are not stored.
    qsizetype cellsHeld = 0;
    qsizetype charactersHeld = 0;
    while (i < size) {
        // One field, starting at i.
        const int fieldRecord = record;
        const int column = static_cast<int>(cells.size()) + 1;
        field.clear();
        // A quote opens a quoted field only as its first character; further on in an unquoted
        // field it is ordinary text.
        if (chars[i] == Quote) {
            ++i;
            for (;;) {
                // Each pass copies up to the next quote, and a doubled one adds a single quote and
                // goes round again. For "a""b" the first pass gives a, the doubled quote makes it
                // a", and the second pass ends with a"b.
                const qsizetype close = text.indexOf(Quote, i);
                if (close < 0)
                    return refuse(QStringLiteral("第 %1 行的引号没有配对").arg(fieldRecord));
                // The quote added for a doubled one is not measured by itself, but another pass
                // always follows it and measures the field with it.
                if (field.size() + (close - i) > MaxCellCharacters)
                    return refuse(CellTooLongText(fieldRecord, column, field.size() + (close - i)));
                field += QStringView(chars + i, close - i);
                i = close + 1;
                if (i < size && chars[i] == Quote) {
                    field += Quote;
                    ++i;
                    continue;
                }
                break;
            }
            // Text after the closing quote is kept as it stands, as spreadsheet programs do.
            const qsizetype after = i;
            while (i < size && chars[i] != separator && chars[i] != u'\n' && chars[i] != u'\r')
                ++i;
            if (field.size() + (i - after) > MaxCellCharacters)
                return refuse(CellTooLongText(fieldRecord, column, field.size() + (i - after)));
            field += QStringView(chars + after, i - after);
        } else {
            const qsizetype start = i;
            while (i < size && chars[i] != separator && chars[i] != u'\n' && chars[i] != u'\r')
                ++i;
            // Measured before it is copied: a single field of a hundred megabytes is refused
            // without a second copy of it.
            if (i - start > MaxCellCharacters)
                return refuse(CellTooLongText(fieldRecord, column, i - start));
            field = QString(chars + start, i - start);
        }
        charactersHeld += field.size();
        if (charactersHeld > MaxRosterCharacters)
            return refuse(TooMuchTextText(fieldRecord));
        cells.append(field);
        if (++cellsHeld > MaxRosterCells)
            return refuse(TooManyCellsText());

        if (i < size && chars[i] == separator) {
            ++i;
            // A separator as the very last character is followed by one more, empty cell, which
            // the loop would no longer visit: "a," has two cells.
            if (i == size)
                cells.append(QString());
            continue;
        }
        // The end of a record: CR LF, LF, CR or the end of the text.
        if (i < size && chars[i] == u'\r')
            ++i;
        // CR and LF are each taken at most once, so CR LF ends one record, while two LFs end two.
        if (i < size && chars[i] == u'\n')
            ++i;
        // Blank records are left out but still numbered: a header, an empty line and a person give
        // rows 1 and 3. A quoted line break does not advance the number.
        if (!isBlank(cells))
            read.table.rows.append(TableRow{record, cells});
        cells.clear();
        ++record;
        // The first call comes after 2047 records, when the number reaches 2048. Position and size
        // are in UTF-16 units of the text, not bytes of the file.
        if (progress && record % ProgressEveryRecords == 0 && !progress(i, size)) {
            read.cancelled = true;
            return read;
        }
    }
    // Cells are left over here only when the text ended on a separator; any other last record was
    // stored inside the loop.
    if (!cells.isEmpty() && !isBlank(cells))
        read.table.rows.append(TableRow{record, cells});
    return read;
}

TableRead ReadCsvFile(const QString& path, const ReadProgress& progress) {
    TableRead read;
    const QString shownPath = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("无法打开名单文件 %1：%2").arg(shownPath, file.errorString());
        return read;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before a failure, so without this test a roster cut short would
    // pass as complete.
    if (file.error() != QFileDevice::NoError) {
        read.error = QStringLiteral("无法读取名单文件 %1：%2").arg(shownPath, file.errorString());
        return read;
    }
    DecodedText decoded = DecodeRosterText(bytes);
    if (!decoded.error.isEmpty()) {
        read.error = QStringLiteral("无法读取名单文件 %1：%2").arg(shownPath, decoded.error);
        return read;
    }
    // This replaces the whole result, so the format has to be set afterwards. A cancelled read
    // comes back with its flag set and no error.
    read = ParseDelimitedText(decoded.text, progress);
    read.format = decoded.encoding;
    if (!read.error.isEmpty())
        read.error = QStringLiteral("无法读取名单文件 %1：%2").arg(shownPath, read.error);
    return read;
}

} // namespace kavrel::roster
