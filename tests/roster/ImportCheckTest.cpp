// What an import accepts and refuses: header names, safe file names, the report of bad rows.

#include "PhotoFileName.h"
#include "RosterCheck.h"
#include "RosterColumns.h"
#include "RosterFixtures.h"
#include "RosterTable.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavrel::roster {
namespace {

// Runs small headers, file names and tables through the import checks and compares what they
// accept, refuse and report. Tables are built in memory by tableOf, or written as a real workbook
// and read back with ReadRosterTable; both then go through CheckRosterRows with a column mapping
// and a file name pattern. Faults are looked up by source row, counted from 1 with any header
// included, so a row put in or taken out shifts the expected numbers after it.
TEST(RecogniseColumns, FindsCommonChineseAndEnglishHeaders) {
    struct Case {
        QStringList header;
        // Zero-based columns of number, name, ID card and session, -1 where the header has none.
        // Without both a number and a name there is no mapping: 姓名拼音 does not count as a name, and
        // a row of data names no column.
        std::optional<ColumnMapping> expected;
    } cases[] = {
        {{u"序号"_qs, u"考生号"_qs, u"姓名"_qs, u"身份证号"_qs, u"考场"_qs},
         ColumnMapping{1, 2, 3, 4}},
        {{u" 姓名 "_qs, u"准考证号（必填）"_qs, u"场次"_qs}, ColumnMapping{1, 0, -1, 2}},
        {{u"报名号"_qs, u"*姓名"_qs, u"公民身份号码"_qs}, ColumnMapping{0, 1, 2, -1}},
        {{u"Name"_qs, u"Candidate No."_qs, u"ID Card"_qs, u"Exam Room"_qs},
         ColumnMapping{1, 0, 2, 3}},
        // Both a registration and an examinee number: the examinee number is the key.
        {{u"报名号"_qs, u"姓名"_qs, u"考生号"_qs}, ColumnMapping{2, 1, -1, -1}},
        {{u"考生号"_qs, u"姓名拼音"_qs}, std::nullopt},
        {{u"2024001"_qs, u"张三"_qs}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecogniseColumns(c.header), c.expected) << c.header.join(u'|').toStdString();
}

// Number and name are required, ID card and session may be -1, and no two fields may share a
// column: {0, 1, 1, -1} fails because the ID card would be read from the name column. Two fields
// at -1 do not count as sharing.
TEST(ColumnMapping, NeedsNumberAndNameInDifferentColumns) {
    EXPECT_TRUE((ColumnMapping{0, 1, -1, -1}).isComplete());
    EXPECT_FALSE((ColumnMapping{0, -1, -1, -1}).isComplete());
    EXPECT_FALSE((ColumnMapping{1, 1, -1, -1}).isComplete());
    EXPECT_FALSE((ColumnMapping{0, 1, 1, -1}).isComplete());
    EXPECT_FALSE((ColumnMapping{0, 1, 2, 2}).isComplete());
}

TEST(UnsafeFileNameReason, RefusesWhatCouldLeaveTheFolderOrBreakOnWindows) {
    // The flag is true for a safe name. Device names are matched without regard to case, on the
    // part before the first dot (Lpt1.tar.jpg) and despite a trailing space (con .jpg), but only
    // as a whole: COM0 is refused, COM10 and CONSOLE are not. The length limit counts UTF-8 bytes:
    // 60 characters of 3 bytes plus 4 for .jpg make 184. A surrogate pair passes, a lone half does
    // not.
    const std::pair<QString, bool> cases[] = {
        {u"2024001.jpg"_qs, true},
        {u"张三_2024001.jpg"_qs, true},
        {u"A-01 b.jpg"_qs, true},
        {u"𠮷.jpg"_qs, true},
        {u"../passwd.jpg"_qs, false},
        {u"a/b.jpg"_qs, false},
        {u"a\\b.jpg"_qs, false},
        {u"a..b.jpg"_qs, false},
        {u".hidden.jpg"_qs, false},
        {u"a\tb.jpg"_qs, false},
        {u"a\u202Egpj.exe"_qs, false}, // right-to-left override
        {u"a:b.jpg"_qs, false},
        {u"a?.jpg"_qs, false},
        {u"CON.jpg"_qs, false},
        {u"con .jpg"_qs, false},
        {u"Lpt1.tar.jpg"_qs, false},
        {u"COM0.jpg"_qs, false},
        {u"lpt0.jpg"_qs, false},
        {u"COM10.jpg"_qs, true},
        {u"COMA.jpg"_qs, true},
        {u"CONSOLE.jpg"_qs, true},
        {u"a .jpg"_qs, false},
        {u"a..jpg"_qs, false},
        {QString(60, u'张') + u".jpg"_qs, true},  // 184 bytes of UTF-8
        {QString(70, u'张') + u".jpg"_qs, false}, // 214 bytes
        {QString(1, QChar(0xD800)) + u".jpg"_qs, false},
        {QString(), false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(UnsafeFileNameReason(name).isEmpty(), safe) << name.toStdString();
}

TEST(FileNamePattern, FillsPlaceholdersAndTakesThePhotosExtension) {
    const Examinee examinee{u" 2024001 "_qs, u"张三"_qs, u"110101200001011234"_qs, u"1"_qs, {}};
    // Placeholders are matched ignoring case and the spaces inside the braces, and the number is
    // trimmed before it is filled in. An extension written in the pattern gives way to the photo's
    // own, here the default .jpg, so {number}_{name}.JPEG still ends in .jpg.
    const std::pair<const char*, QString> cases[] = {
        {"{number}.jpg", u"2024001.jpg"_qs},
        {"{number}", u"2024001.jpg"_qs},
        {"{number}_{name}.JPEG", u"2024001_张三.jpg"_qs},
        {"{idcard}", u"110101200001011234.jpg"_qs},
        {"照片-{ Number }", u"照片-2024001.jpg"_qs},
    };
    for (const auto& [text, expected] : cases) {
        const FileNamePattern pattern(QString::fromUtf8(text));
        EXPECT_EQ(pattern.error(), QString()) << text;
        EXPECT_EQ(pattern.fileNameFor(examinee).fileName, expected) << text;
    }
    EXPECT_EQ(FileNamePattern().fileNameFor(examinee, u".png"_qs).fileName, u"2024001.png"_qs);
}

TEST(FileNamePattern, RefusesBadPatternsAndUnsafeValues) {
    for (const char* text : {"{number}/{name}", "{num}", "photo", "{number", "../{number}"})
        EXPECT_FALSE(FileNamePattern(QString::fromUtf8(text)).error().isEmpty()) << text;

    const FileNamePattern pattern(u"{number}_{name}"_qs);
    const FileNameResult badName =
        pattern.fileNameFor({u"2024001"_qs, u"../../etc/passwd"_qs, {}, {}, {}});
    EXPECT_FALSE(badName.ok());
    EXPECT_EQ(badName.field, NameField::Name);
    EXPECT_TRUE(badName.fileName.isEmpty());
    const FileNameResult reserved =
        FileNamePattern().fileNameFor({u"nul"_qs, u"张三"_qs, {}, {}, {}});
    EXPECT_FALSE(reserved.ok());
    // No single value is blamed here: nul has nothing unsafe in it as a number, and only the
    // finished name nul.jpg is a reserved one.
    EXPECT_EQ(reserved.field, std::nullopt);
}

// Numbers the rows from 1 as a file would, so rows[i] is source row i + 1 and a header passed
// first is row 1.
RosterTable tableOf(const QList<QStringList>& rows) {
    RosterTable table;
    int number = 1;
    for (const QStringList& cells : rows)
        table.rows.append({number++, cells});
    return table;
}

TEST(CheckRosterRows, ReportsEveryBadRowAndKeepsTheRest) {
    // Numbers are compared without regard to case, so A7 and a7 clash, and since their names
    // differ both rows are left out. The two rows of 1002 are equal throughout, so the first is
    // imported and only the second is reported.
    const RosterTable table = tableOf({
        {u"考生号"_qs, u"姓名"_qs, u"备注"_qs},
        {u"1001"_qs, u"张三"_qs, u"左利手"_qs}, // 2: fine, with an extra column
        {u"1002"_qs, u"李四"_qs},               // 3: repeated word for word on 4
        {u"1002"_qs, u"李四"_qs},               // 4
        {u"A7"_qs, u"王五"_qs},                 // 5: same number as 6, other name
        {u"a7"_qs, u"赵六"_qs},                 // 6
        {u""_qs, u"无号"_qs},                   // 7
        {u"1003"_qs, u" "_qs},                  // 8
        {u"../../etc/passwd"_qs, u"黑客"_qs},   // 9
        {u"CON"_qs, u"设备"_qs},                // 10
        {u" 1004 "_qs, u"周七"_qs},             // 11: trimmed, fine
    });
    const ImportCheck check =
        CheckRosterRows(table, ColumnMapping{0, 1, -1, -1}, FileNamePattern());

    QStringList imported;
    for (const Examinee& examinee : check.examinees)
        imported << examinee.number;
    EXPECT_EQ(imported, (QStringList{u"1001"_qs, u"1002"_qs, u"1004"_qs}));
    EXPECT_EQ(check.examinees.first().extra,
              (QList<QPair<QString, QString>>{{u"备注"_qs, u"左利手"_qs}}));
    EXPECT_EQ(check.dataRows, 10);

    const std::pair<int, RowProblem> faults[] = {
        {4, RowProblem::RepeatedRow},     {5, RowProblem::DuplicateNumber},
        {6, RowProblem::DuplicateNumber}, {7, RowProblem::EmptyNumber},
        {8, RowProblem::NoName},          {9, RowProblem::UnsafeNumber},
        {10, RowProblem::UnsafeFileName},
    };
    EXPECT_EQ(check.badRows.size(), std::size(faults));
    for (const auto& [row, problem] : faults)
        EXPECT_TRUE(check.hasFault(row, problem)) << "row " << row;
    // badRows follows the order of the table and starts with row 4, so index 1 is row 5 and index
    // 3 is row 7.
    EXPECT_EQ(BadRowText(check.badRows[1]), u"第 5 行（考生号 A7）：考生号重复：第 5、6 行"_qs);
    EXPECT_EQ(BadRowText(check.badRows[3]), u"第 7 行：没有考生号"_qs);
}

TEST(CheckRosterRows, UnderANamePatternFlagsUnsafeNamesAndPhotosThatWouldCollide) {
    const RosterTable table = tableOf({
        {u"1001"_qs, u"张三"_qs},
        {u"1002"_qs, u"张三"_qs},
        {u"1003"_qs, u"李/四"_qs},
        {u"10:04"_qs, u"王五"_qs},
    });
    // The last member says that the table has no header, so row 1 is already an examinee.
    const ImportCheck check = CheckRosterRows(table, ColumnMapping{0, 1, -1, -1, false},
                                              FileNamePattern(u"{name}.jpg"_qs));
    EXPECT_TRUE(check.examinees.isEmpty());
    EXPECT_TRUE(check.hasFault(1, RowProblem::DuplicateFileName));
    EXPECT_TRUE(check.hasFault(2, RowProblem::DuplicateFileName));
    EXPECT_TRUE(check.hasFault(3, RowProblem::UnsafeName));
    // The number must be safe under any pattern the desk may switch to.
    EXPECT_TRUE(check.hasFault(4, RowProblem::UnsafeNumber));
}

TEST(CheckRosterRows, AHostileWorkbookNeverYieldsAPath) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"hostile.xlsx"_qs);
    using test::FixtureCell;
    ASSERT_EQ(test::WriteXlsxFixture(path, {{u"名单"_qs,
                                             {{u"准考证号"_qs, u"姓名"_qs},
                                              {u"/etc/passwd"_qs, u"甲"_qs},
                                              {u"..\\..\\Windows\\win.ini"_qs, u"乙"_qs},
                                              {u"2024\n001"_qs, u"丙"_qs},
                                              {u"2024001"_qs, u"丁"_qs}}}}),
              QString());
    const TableRead read = ReadRosterTable(path);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    const std::optional<ColumnMapping> mapping = RecogniseColumns(read.table.rows.first().cells);
    ASSERT_TRUE(mapping);
    const ImportCheck check = CheckRosterRows(read.table, *mapping, FileNamePattern());
    ASSERT_EQ(check.examinees.size(), 1);
    EXPECT_EQ(check.examinees.first().number, u"2024001"_qs);
    for (const int row : {2, 3, 4})
        EXPECT_TRUE(check.hasFault(row, RowProblem::UnsafeNumber)) << "row " << row;
}

TEST(CheckRosterRows, LeavesOutNumbersASpreadsheetRoundedAndSaysHowToMendThem) {
    // Typed into a spreadsheet as numbers, numbers of 16 digits and more keep only 15: in the
    // workbook they are stored rounded, in a CSV file they come out as "1.10101E+17".
    QTemporaryDir folder;
    const QString path = folder.filePath(u"numbers.xlsx"_qs);
    // Cells given as a double are stored as numbers, those given as strings as text. Row 2 passes
    // with a number of 15 digits and its ID card as text. Row 3 fails on a number of 16 digits,
    // row 4 on an ID card of 18.
    ASSERT_EQ(
        test::WriteXlsxFixture(path, {{u"名单"_qs,
                                       {{u"考生号"_qs, u"姓名"_qs, u"身份证号"_qs},
                                        {202401010010001.0, u"甲"_qs, u"110101199003071234"_qs},
                                        {2024010100100001.0, u"乙"_qs},
                                        {2024002.0, u"丙"_qs, 110101199003071234.0}}}}),
        QString());
    TableRead read = ReadRosterTable(path);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // These two rows stand for a CSV file, where the cell is already text and only the exponent
    // shows the loss. They continue the row numbers of the workbook, which ends at 4.
    read.table.rows.append({5, {u"2024003"_qs, u"丁"_qs, u"1.10101E+17"_qs}});
    // The exponent alone is enough: 1.5E+3 would be just 1500, yet the row is refused.
    read.table.rows.append({6, {u"1.5E+3"_qs, u"戊"_qs}});

    const ImportCheck check =
        CheckRosterRows(read.table, ColumnMapping{0, 1, 2, -1}, FileNamePattern());
    ASSERT_EQ(check.examinees.size(), 1);
    EXPECT_EQ(check.examinees.first().number, u"202401010010001"_qs); // 15 digits are exact
    for (const int row : {3, 4, 5, 6})
        EXPECT_TRUE(check.hasFault(row, RowProblem::DigitsLost)) << "row " << row;
    // badRows[1] is row 4. Only the first 15 digits of the quoted value are compared, as those
    // after them are rounded.
    EXPECT_TRUE(BadRowText(check.badRows[1]).contains(u"身份证号“110101199003071"_qs))
        << BadRowText(check.badRows[1]).toStdString();
    EXPECT_TRUE(BadRowText(check.badRows[1]).contains(u"请把该列设为文本"_qs));
}

} // namespace
// Each kind of value has a natural length: a longer one leaves its row out, with a fault naming
// the column and saying nothing else of the row (the other faults would quote the value).
TEST(CheckRosterRows, LeavesOutValuesLongerThanTheirKindNamingTheColumn) {
    const QStringList header{u"考生号"_qs, u"姓名"_qs, u"身份证号"_qs, u"考场"_qs, u"备注"_qs};
    // Builds a row from lengths alone. The cases below give the number a different length each
    // time, so no two numbers are equal and a duplicate cannot add a second fault.
    const auto row = [](qsizetype number, qsizetype name, qsizetype idCard, qsizetype session,
                        qsizetype extra) {
        return QStringList{QString(number, u'1'), QString(name, u'张'), QString(idCard, u'2'),
                           QString(session, u'3'), QString(extra, u'备')};
    };
    const struct Case {
        QStringList cells;
        // Columns count from 1 here. Mapped ones go by a fixed label, 考场/场次 even where the header
        // says 考场, and the unmapped one by its own header in quotes.
        const char* column; // of the fault; empty when the row is imported
    } cases[] = {
        {row(MaxNumberLength, MaxNameLength, MaxIdCardLength, MaxSessionLength, MaxExtraLength),
         ""},
        {row(MaxNumberLength + 1, 2, 18, 1, 1), "考生号（第 1 列）"},
        {row(7, MaxNameLength + 1, 18, 1, 1), "姓名（第 2 列）"},
        {row(8, 2, MaxIdCardLength + 1, 1, 1), "身份证号（第 3 列）"},
        {row(9, 2, 18, MaxSessionLength + 1, 1), "考场/场次（第 4 列）"},
        {row(10, 2, 18, 1, MaxExtraLength + 1), "“备注”（第 5 列）"},
    };
    QList<QStringList> rows{header};
    for (const Case& c : cases)
        rows.append(c.cells);
    const ImportCheck check =
        CheckRosterRows(tableOf(rows), ColumnMapping{0, 1, 2, 3}, FileNamePattern());
    EXPECT_EQ(check.error, QString());
    EXPECT_EQ(check.examinees.size(), 1);
    for (int i = 1; i < int(std::size(cases)); ++i) {
        // The header is row 1 and case 0, with its values exactly at their limits, is the imported
        // row 2. So case 1 is row 3 and the first bad row, badRows[0].
        const int sourceRow = i + 2;
        SCOPED_TRACE(cases[i].column);
        ASSERT_TRUE(check.hasFault(sourceRow, RowProblem::TooLong));
        const BadRow& bad = check.badRows[i - 1];
        ASSERT_EQ(bad.faults.size(), 1) << BadRowText(bad).toStdString();
        EXPECT_TRUE(bad.faults.first().detail.startsWith(QString::fromUtf8(cases[i].column)))
            << bad.faults.first().detail.toStdString();
        EXPECT_LT(BadRowText(bad).size(), 100) << "the value itself is not quoted";
    }
}

// A header too long for a column name, and more text than any roster has, refuse the import
// whole, naming where.
TEST(CheckRosterRows, RefusesAnImportOfMoreTextThanAnyRoster) {
    const QString longHeader(MaxHeaderLength + 1, u'列');
    const ImportCheck header = CheckRosterRows(
        tableOf({{u"考生号"_qs, u"姓名"_qs, longHeader}, {u"1"_qs, u"甲"_qs, u"x"_qs}}),
        ColumnMapping{0, 1, -1, -1}, FileNamePattern());
    EXPECT_TRUE(header.examinees.isEmpty());
    EXPECT_EQ(header.error, u"第 1 行（表头）的列名（第 3 列）太长：101 个字符，最多 100 个"_qs);

    // Every row holds the same values (shared, so the table itself stays small): each within
    // its limit, the whole past what an import may write.
    const QString caption(MaxHeaderLength, u'列');
    const QString remark(MaxExtraLength, u'备');
    // What one row counts for: the caption is counted again with each row that has a value under
    // it, then come the remark, a number of 6 digits and a name of 1 character.
    const qsizetype perRow = caption.size() + remark.size() + 6 + 1;
    // The smallest number of rows that goes past the limit. With a limit of 1000 and 300 a row,
    // 1000 / 300 + 1 gives 4 rows or 1200 characters, while 3 rows still fit. So the last row is
    // the one named: row 5, or rows + 1, as the header takes row 1.
    const int rows = int(MaxImportCharacters / perRow) + 1;
    RosterTable table = tableOf({{u"考生号"_qs, u"姓名"_qs, caption}});
    // The number is padded to six digits, as perRow assumes, and differs in each row, so no
    // duplicates arise.
    for (int i = 0; i < rows; ++i)
        table.rows.append(
            {i + 2, {QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), u"甲"_qs, remark}});
    const ImportCheck total =
        CheckRosterRows(table, ColumnMapping{0, 1, -1, -1}, FileNamePattern());
    EXPECT_TRUE(total.examinees.isEmpty());
    EXPECT_EQ(total.error, QStringLiteral("到第 %1 行时要导入的文字已超过 %2 万个字符，不像是名单")
                               .arg(rows + 1)
                               .arg(MaxImportCharacters / 10'000));
}

} // namespace kavrel::roster
