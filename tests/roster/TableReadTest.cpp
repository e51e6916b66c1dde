// Reading roster files: text decoding, delimited text, XLSX workbooks, written for real.

#include "CsvReader.h"
#include "RosterFixtures.h"
#include "RosterImport.h"
#include "RosterTable.h"
#include "XlsxReader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel::roster {
namespace {

using test::FixtureCell;
using test::FixtureSheet;
using test::RichText;

// Keeps only the cell text, in row order. The row numbers are checked apart through rowNumbersOf,
// whose list has the same order and length, so index i in both means the same row.
QList<QStringList> cellsOf(const TableRead& read) {
    QList<QStringList> cells;
    for (const TableRow& row : read.table.rows)
        cells << row.cells;
    return cells;
}

QList<int> rowNumbersOf(const TableRead& read) {
    QList<int> numbers;
    for (const TableRow& row : read.table.rows)
        numbers << row.sourceRow;
    return numbers;
}

// One text and what it must parse to: rows[i] is the source row number expected for cells[i], so
// the two lists must be equally long.
struct DelimitedCase {
    const char* what;
    QString text;
    QList<QStringList> cells;
    QList<int> rows;
};

TEST(ParseDelimitedText, SplitsRecordsAndQuotedFieldsAsSpreadsheetsWriteThem) {
    // Row numbers count records, blank ones included, and not lines of text. In "a\n\n ,\nb\r\rc"
    // record 2 is empty, record 3 holds only a space and a separator, and record 5 lies between
    // two lone CRs, which leaves 1, 4 and 6. A line break inside quotes starts no new record, so
    // the row after the three-field one is still number 2. The first record picks the separator:
    // two tabs against one comma keep "b,c" whole.
    const DelimitedCase cases[] = {
        {"comma, CR LF", u"a,b\r\nc,d\r\n"_qs, {{u"a"_qs, u"b"_qs}, {u"c"_qs, u"d"_qs}}, {1, 2}},
        {"more tabs than commas in the first record",
         u"a\tb,c\tx\nd\te"_qs,
         {{u"a"_qs, u"b,c"_qs, u"x"_qs}, {u"d"_qs, u"e"_qs}},
         {1, 2}},
        {"quoted separator, doubled quote, line break",
         u"\"1,2\",\"say \"\"hi\"\"\",\"x\r\ny\"\n3,4,5"_qs,
         {{u"1,2"_qs, u"say \"hi\""_qs, u"x\r\ny"_qs}, {u"3"_qs, u"4"_qs, u"5"_qs}},
         {1, 2}},
        {"commas inside quotes do not count for the separator",
         u"\"a,b,c\"\tx\n"_qs,
         {{u"a,b,c"_qs, u"x"_qs}},
         {1}},
        {"blank records dropped but counted",
         u"a\n\n ,\nb\r\rc"_qs,
         {{u"a"_qs}, {u"b"_qs}, {u"c"_qs}},
         {1, 4, 6}},
        {"empty fields, trailing separator at the end",
         u"a,,\n,b,"_qs,
         {{u"a"_qs, u""_qs, u""_qs}, {u""_qs, u"b"_qs, u""_qs}},
         {1, 2}},
        {"text after a closing quote kept", u"\"ab\"c,d"_qs, {{u"abc"_qs, u"d"_qs}}, {1}},
        {"a quote inside an unquoted field is text", u"5\"2,x"_qs, {{u"5\"2"_qs, u"x"_qs}}, {1}},
    };
    for (const DelimitedCase& c : cases) {
        const TableRead read = ParseDelimitedText(c.text);
        EXPECT_TRUE(read.ok()) << c.what << ": " << read.error.toStdString();
        EXPECT_EQ(cellsOf(read), c.cells) << c.what;
        EXPECT_EQ(rowNumbersOf(read), c.rows) << c.what;
    }
}

TEST(ParseDelimitedText, AnOpenQuoteAtTheEndIsAnErrorNamingItsRow) {
    // The quote opens in record 2 and swallows everything after it, "d,e" included, so the whole
    // remainder belongs to row 2 and that is the number the message gives.
    const TableRead read = ParseDelimitedText(u"a,b\n\"c\nd,e\n"_qs);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.error, u"第 2 行的引号没有配对"_qs);
}

TEST(ParseDelimitedText, StopsWhenProgressSaysCancel) {
    QString text;
    // Makes 40,000 characters. The text must stay long enough for the parser to report progress at
    // least twice, or the cancel below is never returned.
    for (int i = 0; i < 10000; ++i)
        text += u"x,y\n"_qs;
    int calls = 0;
    const TableRead read = ParseDelimitedText(text, [&calls](qint64 done, qint64 total) {
        EXPECT_LE(done, total);
        // The first call gives 1 < 2 and lets parsing go on, the second gives 2 < 2 and cancels.
        // Exactly two calls in the end means that the parser asked no more after the refusal.
        return ++calls < 2;
    });
    EXPECT_TRUE(read.cancelled);
    EXPECT_EQ(calls, 2);
}

TEST(DecodeRosterText, TakesUtf8ThenGb18030AndRefusesWhatIsNeither) {
    const QString names = u"考生号,姓名\n2024001,张三𠮷\n"_qs;
    QStringEncoder gb18030("GB18030");
    ASSERT_TRUE(gb18030.isValid()) << "this Qt cannot encode GB18030";
    const QByteArray gbBytes = gb18030.encode(names);
    QStringEncoder utf16(QStringConverter::Utf16LE);
    const QByteArray utf16Bytes = QByteArray("\xFF\xFE") + QByteArray(utf16.encode(names));
    QStringEncoder utf16be(QStringConverter::Utf16BE);

    struct Case {
        const char* what;
        QByteArray bytes;
        QString encoding; // empty: refused
    } cases[] = {
        {"UTF-8", names.toUtf8(), u"UTF-8"_qs},
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + names.toUtf8(), u"UTF-8"_qs},
        {"GB18030", gbBytes, u"GB18030"_qs},
        {"UTF-16 with BOM", utf16Bytes, u"UTF-16"_qs},
        {"BOM then bytes that are not UTF-8", QByteArray("\xEF\xBB\xBF") + gbBytes, QString()},
        {"invalid in both", QByteArray("a,\x80\xFF\n"), QString()},
        {"binary with NUL bytes", QByteArray("a,b\0c\n", 6), QString()},
        {"UTF-16 big-endian", QByteArray("\xFE\xFF") + QByteArray(utf16be.encode(names)),
         u"UTF-16"_qs},
        {"UTF-16 with a lone high surrogate", utf16Bytes + QByteArray("\x3D\xD8,\0", 4), QString()},
        {"UTF-16 with a lone low surrogate",
         QByteArray("\xFF\xFE"
                    "a\0"
                    "\x00\xDC"
                    "b\0",
                    8),
         QString()},
        {"UTF-16 with an odd byte at the end", utf16Bytes + QByteArray("a"), QString()},
    };
    for (const Case& c : cases) {
        const DecodedText decoded = DecodeRosterText(c.bytes);
        if (c.encoding.isEmpty()) {
            EXPECT_FALSE(decoded.error.isEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ(decoded.error, QString()) << c.what;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.what;
        EXPECT_EQ(decoded.text, names) << c.what;
    }
}

TEST(ReadRosterTable, ReadsUtf8AndGb18030CsvFilesAlike) {
    QTemporaryDir folder;
    // The second row has a comma inside a name, which survives only if it is quoted on writing and
    // unquoted on reading, and a null string, which reads back as an empty cell; QString compares
    // the two as equal.
    const QList<QStringList> rows = {
        {u"2024001"_qs, u"张三"_qs, u"110101200001011234"_qs, u"第1考场"_qs},
        {u"2024002"_qs, u"欧阳, 娜娜"_qs, QString(), u"第2考场"_qs}};
    for (const auto encoding :
         {test::CsvEncoding::Utf8, test::CsvEncoding::Utf8WithBom, test::CsvEncoding::Gb18030}) {
        const QString path = folder.filePath(u"roster.csv"_qs);
        ASSERT_EQ(test::WriteCsvFixture(path, test::RosterHeader(), rows, encoding), QString());
        const TableRead read = ReadRosterTable(path);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        // The mark makes no difference to the reported format: both UTF-8 variants give the same
        // name.
        EXPECT_EQ(read.format,
                  encoding == test::CsvEncoding::Gb18030 ? u"GB18030"_qs : u"UTF-8"_qs);
        // The header comes back as the first ordinary row; at this level the reader does not set
        // it apart.
        EXPECT_EQ(cellsOf(read), (QList<QStringList>{test::RosterHeader()} + rows));
    }
}

TEST(ReadRosterTable, RefusesAnOldXlsAndAMissingFileNamingThem) {
    QTemporaryDir folder;
    const QString xls = folder.filePath(u"roster.xls"_qs);
    QFile file(xls);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the signature of an old workbook, padded with zeros to 512 bytes. No sheet data
    // follows, so the advice to use another format has to come from the leading bytes or the file
    // name.
    file.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    file.close();
    EXPECT_TRUE(ReadRosterTable(xls).error.contains(u".xlsx 或 CSV"_qs));
    const QString missing = folder.filePath(u"missing.csv"_qs);
    EXPECT_TRUE(ReadRosterTable(missing).error.contains(missing));
}

// A file far larger than any roster is refused unread, not read whole into memory.
TEST(ReadRosterTable, RefusesAFileFarLargerThanAnyRosterUnread) {
    QTemporaryDir folder;
    const QString huge = folder.filePath(u"roster.csv"_qs);
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("考生号,姓名\n1001,张三\n");
    // Sparse: the size is set without writing the bytes.
    ASSERT_TRUE(file.resize(MaxRosterFileBytes + 1));
    file.close();
    const TableRead read = ReadRosterTable(huge);
    EXPECT_TRUE(read.error.contains(huge)) << read.error.toStdString();
    EXPECT_TRUE(read.error.contains(u"文件太大"_qs)) << read.error.toStdString();
    // The file starts with a proper header and one row, so an empty table means that not even
    // these were handed on.
    EXPECT_TRUE(read.table.rows.isEmpty());
}

// A small file can name millions of cells: a text of separators, or a workbook whose rows each
// hold one cell at the last column (a spreadsheet row is that wide). Refused as it is read.
TEST(ReadRosterTable, RefusesATableOfMoreCellsThanAnyRosterAsItIsRead) {
    const TableRead text = ParseDelimitedText(QString(u',').repeated(MaxRosterCells + 1));
    EXPECT_EQ(text.error, TooManyCellsText());
    EXPECT_TRUE(text.table.rows.isEmpty());

    QTemporaryDir folder;
    const QString path = folder.filePath(u"wide.xlsx"_qs);
    constexpr int LastColumn = 16384;
    QList<FixtureCell> wide(LastColumn);
    wide.last() = u"x"_qs;
    QList<QList<FixtureCell>> rows(MaxRosterCells / LastColumn + 1, wide);
    ASSERT_EQ(test::WriteXlsxFixture(path, {{u"名单"_qs, rows}}), QString());
    ASSERT_LT(QFileInfo(path).size(), 64 * 1024);
    const TableRead workbook = ReadRosterTable(path);
    EXPECT_TRUE(workbook.error.contains(TooManyCellsText())) << workbook.error.toStdString();
    EXPECT_TRUE(workbook.table.rows.isEmpty());
}

// One cell far longer than any roster value, or more text than any roster holds, refuses the
// file as it is read, naming the cell or the row where the text ran over.
TEST(ReadRosterTable, RefusesACellLongerThanAnyValueNamingItsRowAndColumn) {
    const QString longest(MaxCellCharacters, u'甲');
    const QString tooLong = longest + u'甲';
    const std::pair<QString, bool> cases[] = {
        {u"考生号,姓名\n1001,"_qs + longest + u"\n"_qs, true},
        {u"考生号,姓名\n1001,"_qs + tooLong + u"\n"_qs, false},
        {u"考生号,姓名\n1001,\""_qs + tooLong + u"\"\n"_qs, false},
        {u"考生号,姓名\n1001,\"甲\"\"\""_qs + longest + u"\n"_qs, false}, // text after the quote
    };
    for (const auto& [text, accepted] : cases) {
        const TableRead read = ParseDelimitedText(text);
        EXPECT_EQ(read.ok(), accepted) << read.error.toStdString();
        if (!accepted) {
            EXPECT_TRUE(read.error.startsWith(u"第 2 行第 2 列的内容有"_qs))
                << read.error.toStdString();
            EXPECT_TRUE(read.table.rows.isEmpty());
        }
    }
    const TableRead wholeText =
        ParseDelimitedText((QString(9000, u'a') + u'\n').repeated(MaxRosterCharacters / 9000 + 1));
    EXPECT_EQ(wholeText.error, TooMuchTextText(MaxRosterCharacters / 9000 + 1));

    // A workbook of a few kilobytes: one shared string of a megabyte as the name of 500 rows,
    // and one just short enough as the name of more rows than any roster has text for.
    QTemporaryDir folder;
    const QString path = folder.filePath(u"shared.xlsx"_qs);
    const auto workbook = [&path](qsizetype length, int rows) {
        QByteArray sheet;
        for (int row = 2; row < rows + 2; ++row)
            sheet += "<row r=\"" + QByteArray::number(row) + "\"><c r=\"A" +
                     QByteArray::number(row) + "\"><v>" + QByteArray::number(row) +
                     "</v></c><c r=\"B" + QByteArray::number(row) + "\" t=\"s\"><v>0</v></c></row>";
        EXPECT_EQ(test::WriteRawXlsxFixture(path, sheet,
                                            "<si><t>" + QByteArray(length, 'x') + "</t></si>"),
                  QString());
        EXPECT_LT(QFileInfo(path).size(), 256 * 1024);
        return ReadRosterTable(path);
    };
    const TableRead megabyte = workbook(1024 * 1024, 500);
    EXPECT_TRUE(megabyte.error.contains(CellTooLongText(2, 2, 1024 * 1024)))
        << megabyte.error.toStdString();
    const int rows = int(MaxRosterCharacters / MaxCellCharacters) + 1;
    int lastRow = 1; // where the number and the name of the rows above run over
    for (qsizetype text = 0; text <= MaxRosterCharacters;)
        text += QString::number(++lastRow).size() + MaxCellCharacters;
    const TableRead manyRows = workbook(MaxCellCharacters, rows);
    EXPECT_TRUE(manyRows.error.contains(TooMuchTextText(lastRow))) << manyRows.error.toStdString();
    EXPECT_TRUE(manyRows.table.rows.isEmpty());
}

#ifdef Q_OS_UNIX
// A FIFO (or a device) chosen as the roster would block the reading thread for good, and the
// program with it when it waits for its threads at exit: it is refused at once, unread.
TEST(ReadRosterTable, RefusesAFifoAtOnceWithoutReadingIt) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath(u"roster.csv"_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFuture<ImportPreview> reading = ReadRosterFileAsync(fifo, FileNamePattern(), NewCancelFlag());
    const bool finished = QTest::qWaitFor([&] { return reading.isFinished(); }, 5000);
    if (!finished) {
        // Lets the blocked reader go (each open of it meets a writer that closes at once, so it
        // reads an empty file), so that the failure does not hang the test program.
        while (!reading.isFinished()) {
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            QTest::qWait(10);
        }
    }
    EXPECT_TRUE(finished) << "the reader is still waiting on the FIFO";
    const QString error = reading.result().read.error;
    EXPECT_TRUE(error.contains(fifo)) << error.toStdString();
}
#endif

TEST(XlsxNumberText, WritesStoredNumbersAsPlainDigits) {
    // The exponent moves the decimal point through the digits: 2.0240101001E10 has ten decimals,
    // so a shift of ten gives 20240101001. 1E+20 does not fit a 64-bit integer and must still come
    // out digit by digit. Zeros that carry no value go, at either end, and so does the sign of -0.
    // Text that is no number, and an exponent as large as 9999, come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"20240101001", "20240101001"},
        {"2.0240101001E10", "20240101001"},
        {"2.0240101001E+10", "20240101001"},
        {"1E+20", "100000000000000000000"},
        {"1.5", "1.5"},
        {"1.50", "1.5"},
        {"100", "100"},
        {"1.0", "1"},
        {"1.25E-3", "0.00125"},
        {"-0", "0"},
        {"-12.5e1", "-125"},
        {"007", "7"},
        {"1e9999", "1e9999"},
        {"abc", "abc"},
        {"1.2.3", "1.2.3"},
        {"", ""},
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(XlsxNumberText(QString::fromLatin1(stored)), QString::fromLatin1(expected))
            << stored;
}

class XlsxFile : public ::testing::Test {
protected:
    // The path is the same on every call, so a second write within a test replaces the first
    // workbook. A failed write is recorded with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    QString write(const QList<FixtureSheet>& sheets, bool inlineStrings = false) {
        const QString path = m_folder.filePath(u"roster.xlsx"_qs);
        const QString error = test::WriteXlsxFixture(path, sheets, inlineStrings);
        EXPECT_EQ(error, QString());
        return path;
    }

    QTemporaryDir m_folder;
};

TEST_F(XlsxFile, ReadsSharedInlineRichNumberAndBooleanCellsWithTheSheetsRowNumbers) {
    // Row 3 is empty and is dropped, but the next row keeps its sheet number 4. That row has a gap
    // in column 3, which must read as an empty cell so that column 4 does not slide left, and it
    // is wider than the header without being cut.
    const QList<QList<FixtureCell>> rows = {
        {u"考生号"_qs, u"姓名"_qs, u"备注"_qs},
        {20240101001.0, u"张三"_qs, true},
        {},
        {2.5, RichText{{u"欧阳"_qs, u"娜娜"_qs}}, std::monostate{}, u"远处的列"_qs},
    };
    // Cell text can sit in the workbook's shared string table or in the cell itself; both layouts
    // must give the same table.
    for (const bool inlineStrings : {false, true}) {
        const TableRead read = ReadXlsxFile(write({{u"名单"_qs, rows}}, inlineStrings));
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.format, u"XLSX"_qs);
        EXPECT_EQ(cellsOf(read),
                  (QList<QStringList>{{u"考生号"_qs, u"姓名"_qs, u"备注"_qs},
                                      {u"20240101001"_qs, u"张三"_qs, u"TRUE"_qs},
                                      {u"2.5"_qs, u"欧阳娜娜"_qs, QString(), u"远处的列"_qs}}))
            << "inline strings: " << inlineStrings;
        EXPECT_EQ(rowNumbersOf(read), (QList<int>{1, 2, 4}));
    }
}

TEST_F(XlsxFile, ReadsTheFirstSheetThatIsNotHidden) {
    // The hidden sheet comes first and a second visible one last, so neither taking sheet one nor
    // joining all visible sheets would pass.
    const TableRead read = ReadXlsxFile(write({{u"隐藏"_qs, {{u"hidden"_qs}}, true},
                                               {u"名单"_qs, {{u"shown"_qs}}, false},
                                               {u"其他"_qs, {{u"later"_qs}}, false}}));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(cellsOf(read), (QList<QStringList>{{u"shown"_qs}}));
}

TEST_F(XlsxFile, ADamagedWorkbookIsAnErrorNamingTheFile) {
    const QString path = write({{u"名单"_qs, {{u"a"_qs}}}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    file.resize(0);
    // readAll leaves the position at the end. Without going back, the half would be written behind
    // a gap of zeros and the zip signature would no longer stand first.
    file.seek(0);
    file.write(bytes.left(bytes.size() / 2)); // zip signature kept, central directory gone
    file.close();
    const TableRead read = ReadRosterTable(path);
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.error.contains(path)) << read.error.toStdString();
    EXPECT_TRUE(read.table.rows.isEmpty());
}

// A part whose compressed data is damaged (one byte, as a bad copy leaves it) ends its XML
// early with an error: the reading stops there with a message instead of waiting for ever for
// the rest.
TEST_F(XlsxFile, APartWithDamagedDataIsRefusedNotReadForEver) {
    const QString path = m_folder.filePath(u"damaged.xlsx"_qs);
    ASSERT_EQ(test::WriteRawXlsxFixture(
                  path, "<row r=\"1\"><c t=\"inlineStr\"><is><t>x</t></is></c></row>",
                  "<si><t>a</t></si>"),
              QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The local header of the part: 30 bytes, its name, no extra field; then its data.
    const QByteArray name = "xl/_rels/workbook.xml.rels";
    const qsizetype at = bytes.indexOf(name);
    ASSERT_GT(at, 30);
    const int extra = uchar(bytes[at - 2]) | uchar(bytes[at - 1]) << 8;
    bytes[at + name.size() + extra] = '\0'; // a stored block whose lengths do not match
    file.seek(0);
    file.write(bytes);
    file.close();

    QFuture<ImportPreview> reading = ReadRosterFileAsync(path, FileNamePattern(), NewCancelFlag());
    if (!QTest::qWaitFor([&] { return reading.isFinished(); }, 10000)) {
        ADD_FAILURE() << "the reader is still reading the damaged part";
        std::fflush(stdout);
        std::_Exit(1); // the reading thread would hold the program at its end for good
    }
    const QString error = reading.result().read.error;
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
}

// Row numbers come from the file: one past the last a spreadsheet has is refused, and a row
// without a number after the last possible one does not wrap around.
TEST_F(XlsxFile, RefusesRowNumbersPastTheLastRowOfASheet) {
    const QString path = m_folder.filePath(u"rows.xlsx"_qs);
    const QByteArray cell = "<c t=\"inlineStr\"><is><t>x</t></is></c>";
    const std::pair<QByteArray, bool> cases[] = {
        {"<row r=\"1048576\">" + cell + "</row>", true},
        {"<row r=\"1048577\">" + cell + "</row>", false},
        {"<row r=\"1048576\">" + cell + "</row><row>" + cell + "</row>", false},
        {"<row r=\"2147483647\">" + cell + "</row><row>" + cell + "</row>", false},
        {"<row r=\"99999999999\">" + cell + "</row>", false},
    };
    for (const auto& [rows, accepted] : cases) {
        SCOPED_TRACE(rows.toStdString());
        ASSERT_EQ(test::WriteRawXlsxFixture(path, rows), QString());
        const TableRead read = ReadXlsxFile(path);
        EXPECT_EQ(read.ok(), accepted) << read.error.toStdString();
        if (accepted) {
            EXPECT_EQ(rowNumbersOf(read), QList<int>{1048576});
        } else {
            EXPECT_TRUE(read.error.contains(u"超出了工作表的行数"_qs)) << read.error.toStdString();
            EXPECT_TRUE(read.table.rows.isEmpty());
        }
    }
}

} // namespace
} // namespace kavrel::roster
