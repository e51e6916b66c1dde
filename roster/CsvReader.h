#pragma once

#include "RosterTable.h"

#include <QByteArray>
#include <QString>

namespace kavrel::roster {

struct DecodedText {
    QString text;
    QString encoding; // "UTF-8", "UTF-16" or "GB18030"
    QString error;    // empty when decoded
};

// The text of a roster file: UTF-16 or UTF-8 when it starts with their byte-order mark; else
// UTF-8 when the bytes are valid UTF-8 (plain ASCII included), else GB18030, which is what a
// Chinese spreadsheet program writes by default. Bytes valid in neither, UTF-16 with a surrogate
// that has no partner or an odd byte at its end, or text with NUL characters (a binary file),
// are refused.
DecodedText DecodeRosterText(const QByteArray& bytes);

// Splits delimited text into rows: fields separated by commas or tabs (whichever the first
// record holds more of, outside quotes), quoted as in RFC 4180 ("" inside quotes is one quote;
// quoted fields may hold separators and line breaks); records end at CR LF, LF or CR. A quote
// left open at the end is an error naming the row where it opened.
TableRead ParseDelimitedText(const QString& text, const ReadProgress& progress = {});

// Reads and splits a CSV or tab-separated file; errors name the file.
TableRead ReadCsvFile(const QString& path, const ReadProgress& progress = {});

} // namespace kavrel::roster
