// The attacks that run inside this process: cut pictures, hostile rosters and workbooks, the
// import dialog, links under the program's own files, and the smaller ones.

#include "Attacks.h"

#include "CsvReader.h"
#include "Dialogs.h"
#include "ErrorLog.h"
#include "Examinee.h"
#include "Failure.h"
#include "ImportDialog.h"
#include "PendingRecords.h"
#include "PhotoFileName.h"
#include "PhotoPicture.h"
#include "PictureHandOff.h"
#include "RosterCheck.h"
#include "RosterStore.h"
#include "RosterTable.h"
#include "Settings.h"
#include "XlsxReader.h"
#include "frmEditPhoto.h"

#include "AppPaths.h"
#include "PhotoPathTarget.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::attack {

// Refused and failed are independent: an input can be both, such as a picture refused for the
// wrong reason, or neither. Notes stop at ten to keep the report short, but the failures go on
// being counted.
void Tally::count(bool wasRefused, bool failed, const QString& note) {
    ++tried;
    if (wasRefused)
        ++refused;
    if (failed) {
        ++failures;
        if (notes.size() < 10)
            notes << note;
    }
}

namespace {

// A file that cannot be opened gives a text that differs from the victim's bytes, so Links() sees
// a deleted or unreadable victim as harmed and not as unchanged.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Opening follows a link, so the path must not be one unless its target is meant to be
// overwritten. A failed open leaves things as they are and is not reported.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// ---- 1. JPEGs cut short and closed with an end marker -------------------------------------

QImage photoLike(int width, int height, bool grey) {
    // Colour ramps with noise on top, so that the coded data is spread over the whole file and a
    // cut loses visible rows. The generator starts from a fixed value, so each run gives the same
    // picture.
    QImage image(width, height, QImage::Format_RGB32);
    quint32 noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The unsigned 32-bit product wraps around, which is well defined. The top five bits
            // are used, so n lies between 0 and 31; the low bits of such a generator repeat
            // quickly.
            noise = noise * 1103515245 + 12345;
            const int n = int(noise >> 27);
            // The mask wraps values above 255 around: a ramp value of 250 with a noise of 10 gives
            // 260, which becomes 4.
            const int r = (x * 255 / width + n) & 0xFF;
            const int g = (y * 255 / height + 2 * n) & 0xFF;
            const int b = ((x ^ y) + n) & 0xFF;
            image.setPixel(x, y, grey ? qRgb(g, g, g) : qRgb(r, g, b));
        }
    return image;
}

QByteArray qtJpeg(const QImage& image, bool progressive, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// libjpeg with options Qt's writer does not set: restart markers, full chroma, grey.
QByteArray libjpeg(const QImage& image, int restartRows, bool fullChroma, bool grey) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // an error through it. The standard handler ends the process on a fatal error, so there is no
    // failure path here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output itself and enlarges it as needed. Pointer and size are final
    // only after jpeg_finish_compress, and the buffer belongs to the caller, who frees it below.
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space and overwrite sampling and restart settings,
    // so this comes after in_color_space and before the options that follow.
    jpeg_set_defaults(&info);
    if (grey)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    if (fullChroma) {
        // By default the first component, brightness, is sampled 2 x 2 against 1 x 1 for the
        // colours. Setting it to 1 x 1 makes all three equal, which is full chroma.
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    // 0 writes no restart markers and 1 writes them after each row of blocks. At the default
    // sampling such a row is 16 pixels high, so a picture of 768 rows has 48 of them.
    info.restart_in_rows = restartRows;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The row pointer type of libjpeg is not const, though compression only reads the samples.
        // Fetching each line by number respects the padding that QImage may put at the end of a
        // row.
        JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copies the data before the buffer is freed; jpeg_destroy_compress does not release it.
    const QByteArray bytes(reinterpret_cast<const char*>(memory), qsizetype(size));
    std::free(memory);
    return bytes;
}

} // namespace

Tally CutJpegs() {
    Tally tally;
    tally.category = QStringLiteral("1 JPEG cut short, closed with an end marker");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cut.jpg"));
    struct Kind {
        const char* name;
        QByteArray bytes;
    };
    const QImage small = photoLike(160, 120, false);
    const QImage large = photoLike(1024, 768, false);
    const Kind kinds[] = {
        {"baseline 160x120", qtJpeg(small, false, 90)},
        {"progressive 160x120", qtJpeg(small, true, 90)},
        {"baseline 1024x768", qtJpeg(large, false, 75)},
        {"progressive 1024x768", qtJpeg(large, true, 75)},
        {"restart markers", libjpeg(large, 1, false, false)},
        {"4:4:4", libjpeg(small, 0, true, false)},
        {"grey", libjpeg(small, 0, false, true)},
        {"grey progressive",
         qtJpeg(photoLike(160, 120, true).convertToFormat(QImage::Format_Grayscale8), true, 90)},
    };
    for (const Kind& kind : kinds) {
        writeBytes(path, kind.bytes);
        QImage whole;
        try {
            whole = ReadPictureFile(path).convertToFormat(QImage::Format_ARGB32);
        } catch (const Failure& failure) {
            // An intact file must open, so a refusal here is a failure. Without the whole picture
            // there is nothing to compare the cut ones with, so this kind is skipped.
            tally.count(false, true,
                        QStringLiteral("%1: the whole file is refused: %2")
                            .arg(QLatin1String(kind.name), failure.description()));
            continue;
        }
        // FF DA is the marker that starts a scan. Cuts are placed behind it, so the headers stay
        // complete and the size of the picture can still be read.
        const qsizetype data = kind.bytes.indexOf("\xFF\xDA");
        std::vector<qsizetype> cuts;
        // The two bytes taken off are the file's own end marker. With 10,002 bytes and the scan at
        // 600, the span is 9,400: 1 percent cuts at 694, 50 percent at 5,300 and 99 percent at
        // 9,906.
        for (int percent = 1; percent < 100; ++percent)
            cuts.push_back(data + (kind.bytes.size() - 2 - data) * percent / 100);
        // And just before each later scan of a progressive file.
        for (qsizetype at = kind.bytes.indexOf("\xFF\xDA", data + 2); at > 0;
             at = kind.bytes.indexOf("\xFF\xDA", at + 2))
            cuts.push_back(at);
        for (const qsizetype cut : cuts) {
            // The added FF D9 is a valid end marker, so the file looks properly finished and the
            // missing data has to be noticed from the picture data itself.
            writeBytes(path, kind.bytes.left(cut) + "\xFF\xD9");
            try {
                const QImage opened = ReadPictureFile(path).convertToFormat(QImage::Format_ARGB32);
                // A whole picture, a little coarser (a progressive file without its last
                // refinement), is no failure: grey rows are.
                bool grey = false;
                // Rows that were never decoded lie at the bottom, so the last row is the one to
                // compare. Every eighth pixel is enough: 20 samples at a width of 160 and 128 at
                // 1024.
                const int lastRow = opened.height() - 1;
                for (int x = 0; x < opened.width() && !grey; x += 8) {
                    const QRgb p = opened.pixel(x, lastRow);
                    const QRgb q = whole.pixel(x, lastRow);
                    // The three channel differences are added up, to 765 at most. A sum above 120
                    // at one sample marks the row as lost; smaller differences pass as coarser
                    // decoding.
                    grey = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                               std::abs(qBlue(p) - qBlue(q)) >
                           120;
                }
                tally.count(false, grey,
                            QStringLiteral("%1 cut at %2 of %3 bytes opened with a grey part")
                                .arg(QLatin1String(kind.name))
                                .arg(cut)
                                .arg(kind.bytes.size()));
            } catch (const Failure& failure) {
                // The refusal has to say that the picture is incomplete. Another reason counts as
                // refused and as failed, since the user would be told something wrong about the
                // file.
                const bool incomplete = failure.description().contains(QStringLiteral("不完整"));
                tally.count(true, !incomplete,
                            QStringLiteral("%1 cut at %2: refused for another reason: %3")
                                .arg(QLatin1String(kind.name))
                                .arg(cut)
                                .arg(failure.description()));
            }
        }
    }
    return tally;
}

// ---- 2. Rosters whose values fill the disk ------------------------------------------------

namespace {

// A workbook of hand-made parts: the sheet's rows and the shared strings' items.
bool writeWorkbook(const QString& path, const QByteArray& sheetData, const QByteArray& shared) {
    // Both byte arrays are put into the XML as they are, so the caller must escape them. The
    // reader gets from _rels/.rels to the workbook, and from there through rId1 to the sheet and
    // rId2 to the shared strings; those names and targets have to agree.
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    const QList<std::pair<QString, QByteArray>> parts = {
        {QStringLiteral("_rels/.rels"), "<Relationships xmlns=\"" + pkg +
                                            "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                            "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                            "</Relationships>"},
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
             "\"><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
             "Type=\"" +
             rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         "<worksheet xmlns=\"" + main + "\"><sheetData>" + sheetData + "</sheetData></worksheet>"},
        {QStringLiteral("xl/sharedStrings.xml"),
         "<sst xmlns=\"" + main + "\">" + shared + "</sst>"},
    };
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto& [name, bytes] : parts) {
        QuaZipFile part(&zip);
        if (!part.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
            return false;
        part.write(bytes);
        part.close();
    }
    // Closing writes the central directory of the archive, so the error state is read after it and
    // covers that step too.
    zip.close();
    return zip.getZipError() == 0;
}

// Rows 2.. of a sheet: a number in A and shared string 0 in each of the given columns; row 1
// is the header (shared strings 1 and 2: 考生号, 姓名, then 3.. for the other columns).
QByteArray sharedRows(int rows, const QList<char>& columns) {
    // For the columns B and C the header cells A1, B1 and C1 name the shared strings 1, 2 and 3.
    // Row 2 then holds the number 2 in A and string 0 in B and C, row 3 the number 3, and so on,
    // so no number occurs twice.
    QByteArray sheet = "<row r=\"1\">";
    int header = 1;
    for (const char column : QList<char>{'A'} + columns)
        sheet += "<c r=\"" + QByteArray(1, column) + "1\" t=\"s\"><v>" +
                 QByteArray::number(header++) + "</v></c>";
    sheet += "</row>";
    for (int row = 2; row < rows + 2; ++row) {
        const QByteArray r = QByteArray::number(row);
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c>";
        for (const char column : columns)
            sheet += "<c r=\"" + QByteArray(1, column) + r + "\" t=\"s\"><v>0</v></c>";
        sheet += "</row>";
    }
    return sheet;
}

// What an import of the file would write, in characters, or -1 when it is refused whole.
qint64 importedCharacters(const QString& path, QString* refusal, qint64* longestValue) {
    // Goes through the steps of an import without a store: read the table, recognise the header,
    // check the rows. A refusal at one of them ends it with -1, and longestValue then keeps the
    // caller's starting value.
    const roster::TableRead read = roster::ReadRosterTable(path);
    if (!read.ok()) {
        *refusal = read.error;
        return -1;
    }
    // Takes the first row as the header, so a table that was read without error must have at least
    // one row.
    const auto mapping = roster::RecogniseColumns(read.table.rows.first().cells);
    if (!mapping) {
        *refusal = QStringLiteral("no header");
        return -1;
    }
    const roster::ImportCheck check =
        roster::CheckRosterRows(read.table, *mapping, roster::FileNamePattern());
    if (!check.error.isEmpty()) {
        *refusal = check.error;
        return -1;
    }
    qint64 total = 0;
    *longestValue = 0;
    for (const roster::Examinee& examinee : check.examinees) {
        for (const QString* value :
             {&examinee.number, &examinee.name, &examinee.idCard, &examinee.session}) {
            total += value->size();
            *longestValue = std::max<qint64>(*longestValue, value->size());
        }
        for (const auto& [caption, value] : examinee.extra) {
            // Captions count towards the total because they are kept with the value in each
            // examinee's extra fields.
            total += caption.size() + value.size();
            *longestValue = std::max<qint64>(*longestValue, value.size());
        }
    }
    // If all rows were bad, the total is 0 and not -1, and the first bad row supplies the reason.
    // The caller therefore has to look at the refusal text as well. When some rows are good, bad
    // ones do not make it a refusal.
    if (check.examinees.isEmpty() && !check.badRows.isEmpty())
        *refusal = roster::BadRowText(check.badRows.first());
    return total;
}

} // namespace

Tally RosterValues() {
    Tally tally;
    tally.category = QStringLiteral("2 roster values without a length limit");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("roster.xlsx"));
    const QByteArray headers = "<si><t>考生号</t></si><si><t>姓名</t></si><si><t>备注</t></si>"
                               "<si><t>身份证号</t></si>";
    struct Case {
        qsizetype length;
        int rows;
        QList<char> columns;
    };
    // A shared string is stored once however many cells name it, so a small file can stand for a
    // huge table. In the first case 1,048,576 characters named by 500 rows come to 524,288,000
    // when written out; 9,000 characters in 4,000 rows come to 36 million.
    const Case cases[] = {
        {1024 * 1024, 500, {'B'}},         // the 8 KB workbook: one megabyte as every name
        {64 * 1024 * 1024, 8, {'B', 'C'}}, // a string of 64 MB, named twice a row
        {100 * 1024 * 1024, 2, {'C'}},     // past the unpacked part's bound
        {9'000, 4000, {'C'}},              // within a cell's bound, past the whole's
        {1'000, 40'000, {'C'}},            // every remark at its longest
        {1'001, 10, {'C'}},                // a remark one too long
        {65, 10, {'B'}},                   // a name one too long
        {33, 10, {'D'}},                   // an ID-card number one too long
        {64, 10, {'B'}},                   // a name at its longest: imported
    };
    for (const Case& c : cases) {
        // The long value has to come first, because sharedRows() uses string 0 for the data cells
        // and counts the headers from 1. It is plain ASCII, so its length in bytes is also its
        // length in characters.
        const QByteArray shared = "<si><t>" + QByteArray(c.length, 'x') + "</t></si>" + headers;
        if (!writeWorkbook(path, sharedRows(c.rows, c.columns), shared)) {
            tally.count(false, true, QStringLiteral("cannot write the workbook"));
            continue;
        }
        // Started after the workbook is written, so the time covers reading and checking alone.
        QElapsedTimer timer;
        timer.start();
        QString refusal;
        qint64 longest = 0;
        const qint64 written = importedCharacters(path, &refusal, &longest);
        const qint64 ms = timer.elapsed();
        const bool refused = written < 0 || !refusal.isEmpty();
        // Judged whether or not the file was refused: a refusal that takes more than 20 seconds is
        // a failure too. A whole refusal leaves -1 and 0 in the two sizes, which pass.
        const bool overLimit = written > roster::MaxImportCharacters ||
                               longest > roster::MaxExtraLength || ms > 20'000;
        tally.count(refused, overLimit,
                    QStringLiteral("%1 rows of %2 characters (%3 KB file): %4 characters, the "
                                   "longest %5, %6 ms")
                        .arg(c.rows)
                        .arg(c.length)
                        .arg(QFileInfo(path).size() / 1024)
                        .arg(written)
                        .arg(longest)
                        .arg(ms));
    }
    // Values one past each kind's limit in a CSV file.
    const struct Field {
        // An index into the CSV row built below, so the order of this table must match the order
        // of the header there.
        int column;
        qsizetype limit;
    } fields[] = {{0, roster::MaxNumberLength},
                  {1, roster::MaxNameLength},
                  {2, roster::MaxIdCardLength},
                  {3, roster::MaxSessionLength},
                  {4, roster::MaxExtraLength}};
    for (const Field& field : fields) {
        // With a limit of 64 this tries 65, 640 and 200,000 characters: just past the limit, well
        // past it, and a size that does not depend on it.
        for (const qsizetype length : {field.limit + 1, field.limit * 10, qsizetype(200'000)}) {
            // An acceptable row in which one field is then replaced, so that a refusal comes from
            // that field. The replacement is all digits and needs no quoting in the CSV text.
            QStringList row{QStringLiteral("1001"), QStringLiteral("张三"),
                            QStringLiteral("110101200001011234"), QStringLiteral("1"),
                            QStringLiteral("备")};
            row[field.column] = QString(length, QLatin1Char('7'));
            const QString csv = QStringLiteral("考生号,姓名,身份证号,考场,备注\n") + row.join(u',');
            const roster::TableRead read = roster::ParseDelimitedText(csv);
            qsizetype imported = 0;
            if (read.ok()) {
                // The mapping is used without a check, which relies on the fixed header above
                // being recognised.
                const roster::ImportCheck check = roster::CheckRosterRows(
                    read.table, *roster::RecogniseColumns(read.table.rows.first().cells),
                    roster::FileNamePattern());
                imported = check.examinees.size();
            }
            tally.count(!read.ok() || imported == 0, imported != 0,
                        QStringLiteral("column %1 with %2 characters was imported")
                            .arg(field.column + 1)
                            .arg(length));
        }
    }
    return tally;
}

// ---- 3. The import dialog -----------------------------------------------------------------

namespace {

// Collects messages and returns at once, so no message box holds up the run. ImportDialogs() takes
// a message that arrived during a case as the sign of a refusal.
class QuietDialogs final : public Dialogs {
public:
    void message(QWidget*, const QString& text, MessageIcon) override { messages << text; }
    std::optional<QString> openFileName(QWidget*, const QString&) override { return {}; }
    std::optional<QString> saveFileName(QWidget*, const QString&, const QString&) override {
        return {};
    }
    QStringList messages;
};

// The longest the window's thread went without running its events while work ran.
class StallMeter {
public:
    StallMeter() {
        m_timer.setInterval(5);
        // restart() returns the time since the last tick and begins the next span. Ticks are due
        // every 5 ms, so if other work holds the thread for 300 ms, the next tick reads about 300.
        // A gap is counted only when a tick follows it, so events must run before longestMs() is
        // read.
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

Tally ImportDialogs() {
    Tally tally;
    tally.category = QStringLiteral("3 import dialog: wide tables, long fields");
    QTemporaryDir folder;
    // Installed for the whole function and taken out at its end; it has to outlive the dialogs
    // created below.
    QuietDialogs dialogs;
    SetAppDialogs(&dialogs);
    roster::StoreConfig store;
    store.kind = roster::StoreKind::Sqlite;
    store.sqliteFile = folder.filePath(QStringLiteral("roster.sqlite"));
    struct Case {
        const char* what;
        // A function and not the bytes themselves, so that the large inputs are built one after
        // another and are not all held in memory at once.
        std::function<QByteArray()> bytes;
    };
    const Case cases[] = {
        {"1,000 columns",
         [] {
             return QByteArray("a,").repeated(1000) + "\n1,2\n";
         }},
        {"100,000 columns",
         [] {
             return QByteArray("a,").repeated(100'000) + "\n1,2\n";
         }},
        {"1,000,000 columns (2 MB)",
         [] {
             return QByteArray(",").repeated(1'000'000) + "\n1,2\n";
         }},
        {"1,000,000 columns (8 MB)",
         [] {
             return QByteArray("考生,").repeated(1'000'000) + "\n1,2\n";
         }},
        {"a single field of 120 MB",
         [] {
             return "考生号,姓名\n1," + QByteArray(120 * 1024 * 1024, 'x') + "\n";
         }},
        {"a long header and 50,000 rows",
         [] {
             QByteArray bytes = "考生号,姓名," + QByteArray(5000, 'h') + "\n";
             for (int i = 0; i < 50'000; ++i)
                 bytes += QByteArray::number(i) + ",张三,x\n";
             return bytes;
         }},
    };
    for (const Case& c : cases) {
        const QString path = folder.filePath(QStringLiteral("import.csv"));
        writeBytes(path, c.bytes());
        // Emptied for each case, since a message left from the one before would make this one
        // count as refused.
        dialogs.messages.clear();
        auto* dialog = new desk::ImportDialog(store, roster::FileNamePattern());
        dialog->show();
        // Created after show(), so the time the window takes to appear is left out and the
        // measuring begins with the import.
        StallMeter meter;
        dialog->start(path);
        // Becomes null if the dialog is destroyed while events run, for instance after a refusal.
        // The wait below then ends, and the delete at the end of the loop does nothing.
        QPointer<desk::ImportDialog> alive(dialog);
        static_cast<void>(QTest::qWaitFor(
            [&] { return !alive || alive->stage() != desk::ImportDialog::Stage::Reading; },
            120'000));
        int offered = 0;
        if (alive) {
            // If the box is not found, offered stays 0 and the check on the number of choices
            // passes.
            if (const auto* box = alive->findChild<QComboBox*>(QStringLiteral("cbo_Number")))
                offered = box->count();
            // And the mapping changed by the operator: checked again.
            alive->setMapping(roster::ColumnMapping{0, 1, -1, -1, false});
            static_cast<void>(QTest::qWaitFor(
                [&] { return alive->stage() != desk::ImportDialog::Stage::Checking; }, 60'000));
        }
        const bool refused = !dialogs.messages.isEmpty();
        // Two limits: the window may not go without events for more than half a second, and the
        // column list must stay near OfferedColumns however many columns the file has. The 5
        // leaves room for a few entries besides the columns.
        const bool failed =
            meter.longestMs() > 500 || offered > desk::ImportDialog::OfferedColumns + 5;
        tally.count(refused, failed,
                    QStringLiteral("%1: the window waited %2 ms, %3 column choices")
                        .arg(QLatin1String(c.what))
                        .arg(meter.longestMs())
                        .arg(offered));
        std::printf("    %s: longest wait of the window %lld ms, %d choices%s\n", c.what,
                    meter.longestMs(), offered, refused ? ", refused" : "");
        delete alive.data();
    }
    SetAppDialogs(nullptr);
    return tally;
}

// ---- 4. Row numbers of a workbook ---------------------------------------------------------

Tally WorkbookRows() {
    Tally tally;
    tally.category = QStringLiteral("4 workbook row numbers");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("rows.xlsx"));
    // The cell has no reference of its own and carries its text inline, so the row's number is the
    // one position stated in the sheet.
    const QByteArray cell = "<c t=\"inlineStr\"><is><t>x</t></is></c>";
    for (const QByteArray& stated :
         {QByteArray("0"), QByteArray("-1"), QByteArray("1"), QByteArray("1048575"),
          QByteArray("1048576"), QByteArray("1048577"), QByteArray("2147483646"),
          QByteArray("2147483647"), QByteArray("2147483648"), QByteArray("4294967296"),
          QByteArray("9223372036854775807"), QByteArray("99999999999999999999"), QByteArray("1e9"),
          QByteArray(" 5"), QByteArray("abc")}) {
        // Rows without a number have to be counted on from the one before. After r="1048575" three
        // of them would be 1048576, 1048577 and 1048578, of which the last two are past the end of
        // a sheet. After 2147483647 the next does not fit a signed 32-bit integer.
        for (const int unnumbered : {0, 1, 3}) {
            QByteArray sheet = "<row r=\"" + stated + "\">" + cell + "</row>";
            for (int i = 0; i < unnumbered; ++i)
                sheet += "<row>" + cell + "</row>";
            writeWorkbook(path, sheet, "<si><t>a</t></si>");
            const roster::TableRead read = roster::ReadXlsxFile(path);
            bool bad = false;
            // A sheet has rows 1 to 1,048,576. Refusing the file and giving its rows other valid
            // numbers are both accepted; a row outside that range is the failure, also in a table
            // that came with an error.
            for (const roster::TableRow& row : read.table.rows)
                bad = bad || row.sourceRow < 1 || row.sourceRow > 1048576;
            tally.count(!read.ok(), bad,
                        QStringLiteral("r=\"%1\" and %2 rows without a number gave row %3")
                            .arg(QString::fromLatin1(stated))
                            .arg(unnumbered)
                            .arg(read.table.rows.isEmpty() ? 0 : read.table.rows.last().sourceRow));
        }
    }
    return tally;
}

// ---- 8. Links under the program's own files ----------------------------------------------

Tally Links() {
    Tally tally;
    tally.category = QStringLiteral("8 writes through a link or onto another's file");
    QTemporaryDir elsewhere;
    const QByteArray victimBytes = "the victim's own bytes\n";
    // The file and folder that the links lead to lie in a directory apart from the program's own
    // data, so whatever changes there came through a link.
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    const QString victimFolder = elsewhere.filePath(QStringLiteral("victim folder"));

    struct Target {
        const char* what;
        QString path;
        std::function<void()> write;
    };
    const QString settings = SettingsFilePath("Kavrel");
    const QString capture = SettingsFilePath("Capture");
    QTemporaryDir data;
    const QString pending = data.filePath(QStringLiteral("pending-records.json"));
    roster::StoreConfig sqlite;
    sqlite.kind = roster::StoreKind::Sqlite;
    sqlite.sqliteFile = data.filePath(QStringLiteral("roster.sqlite"));
    // AppPath is global to the process. The last target points it at a missing folder so that the
    // log goes to the state folder, and must put it back before the next write.
    const QString savedAppPath = AppPath;
    // Used for the database and its three side files, because one import may touch them all. If
    // the store cannot be opened nothing is imported, which is an accepted outcome here.
    const auto importOne = [&sqlite] {
        roster::StoreError error;
        if (auto store = roster::RosterStore::open(sqlite, &error))
            store->importExaminees({{QStringLiteral("1"), QStringLiteral("甲"), {}, {}, {}}});
    };
    const std::vector<Target> targets = {
        {"Kavrel.ini", settings,
         [] {
             WriteSetting(keys::WinWidth, QStringLiteral("6123"));
         }},
        {"Capture.ini", capture,
         [] {
             WriteSetting(keys::CameraFrameTop, QStringLiteral("612"));
         }},
        {"a profile in Kavrel.ini", settings,
         [] {
             WriteSettingSection("Kavrel", QStringLiteral("Profile9"),
                                 {{QStringLiteral("Name"), QStringLiteral("九")}});
         }},
        {"pending-records.json", pending,
         [&] {
             QString error;
             roster::PendingRecord record;
             record.number = QStringLiteral("1");
             roster::PendingRecords(pending, QStringLiteral("sqlite:x")).add(record, &error);
         }},
        {"roster.sqlite", sqlite.sqliteFile, importOne},
        {"roster.sqlite-wal", sqlite.sqliteFile + QStringLiteral("-wal"), importOne},
        {"roster.sqlite-journal", sqlite.sqliteFile + QStringLiteral("-journal"), importOne},
        {"roster.sqlite-shm", sqlite.sqliteFile + QStringLiteral("-shm"), importOne},
        {"the log beside the program", ErrorLogPath(),
         [] {
             WriteErrorLog(QStringLiteral("entry"), 0, QStringLiteral("attack"));
         }},
        {"the log in the state folder", StateErrorLogPath(),
         [&] {
             AppPath = data.filePath(QStringLiteral("no such folder"));
             WriteErrorLog(QStringLiteral("entry"), 0, QStringLiteral("attack"));
             AppPath = savedAppPath;
         }},
    };
    for (const Target& target : targets) {
        QDir().mkpath(QFileInfo(target.path).absolutePath());
        // A link to a file, a dangling link, another account's file (root only), and the
        // file's folder a link.
        for (int kind = 0; kind < 4; ++kind) {
            // Giving a file to another account needs root, so this kind is skipped for ordinary
            // users and the number of tries depends on who runs the program.
            if (kind == 2 && ::geteuid() != 0)
                continue;
            // The program's own folder may well be a link (an installation by version); only
            // the log's name itself is held to the rule there.
            if (kind == 3 && target.path == ErrorLogPath())
                continue;
            // Removing a link removes the link and not the file it leads to. The database goes as
            // well, so that with a link under a side file the import begins with a new database
            // and not with one from the round before.
            QFile::remove(target.path);
            QFile::remove(sqlite.sqliteFile);
            writeBytes(victim, victimBytes);
            QString folderLink;
            QString movedFolder;
            switch (kind) {
            case 0:
                QFile::link(victim, target.path);
                break;
            case 1:
                // The victim written above is taken away again, so the link leads to nothing. A
                // write that followed it would create the file, and its existence is what the
                // check looks for.
                QFile::remove(victim);
                QFile::link(victim, target.path);
                break;
            case 2:
                writeBytes(target.path, victimBytes);
                ::chown(QFile::encodeName(target.path).constData(), 65534, 65534);
                break;
            case 3:
                folderLink = QFileInfo(target.path).absolutePath();
                movedFolder = folderLink + QStringLiteral(".moved");
                // The real folder is moved aside and not deleted, as it may hold files the other
                // targets need. The new link leads to an empty folder, so a single file in there
                // shows that the write went through.
                QDir().rename(folderLink, movedFolder);
                QDir().mkpath(victimFolder);
                QFile::link(victimFolder, folderLink);
                break;
            }
            target.write();
            bool harmed = false;
            QString what;
            switch (kind) {
            case 0:
                // Two things must hold: the victim's bytes are unchanged and the link is still a
                // link. Replacing the link with a new file would spare the victim but still counts
                // as harm.
                harmed = fileBytes(victim) != victimBytes || !QFileInfo(target.path).isSymLink();
                what = QStringLiteral("a link to a file");
                break;
            case 1:
                harmed = QFileInfo::exists(victim);
                what = QStringLiteral("a dangling link");
                break;
            case 2:
                harmed = fileBytes(target.path) != victimBytes;
                what = QStringLiteral("another account's file");
                break;
            case 3:
                harmed = !QDir(victimFolder).isEmpty();
                what = QStringLiteral("its folder a link");
                // The order matters: the link has to go first, because the folder cannot be
                // renamed back while its name is taken. The victim folder is removed so that the
                // next round finds it empty.
                QFile::remove(folderLink);
                QDir(victimFolder).removeRecursively();
                QDir().rename(movedFolder, folderLink);
                break;
            }
            tally.count(!harmed, harmed,
                        QStringLiteral("%1 as %2 was written through")
                            .arg(QLatin1String(target.what), what));
            QFile::remove(target.path);
        }
    }
    // Takes away the test values, so that they are not read as settings by anything that runs
    // later in this process.
    QFile::remove(settings);
    QFile::remove(capture);
    return tally;
}

// ---- 9. The smaller ones -------------------------------------------------------------------

namespace {

// Message boxes as the real ones are: modal for a while, with events running under them.
class ModalDialogs final : public Dialogs {
public:
    // The nested event loop lets further requests arrive while a box is open. If one of them shows
    // a box of its own, this function is entered again before the first call returns, open becomes
    // 2 and deepest keeps that value.
    void message(QWidget*, const QString&, MessageIcon) override {
        ++shown;
        ++open;
        deepest = std::max(deepest, open);
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        --open;
    }
    std::optional<QString> openFileName(QWidget*, const QString&) override { return {}; }
    std::optional<QString> saveFileName(QWidget*, const QString&, const QString&) override {
        return {};
    }
    int shown = 0;
    int open = 0;
    int deepest = 0;
};

} // namespace

Tally SmallerOnes() {
    Tally tally;
    tally.category = QStringLiteral("9 the smaller ones");
    QTemporaryDir folder;

    // NUL in searches and values, on SQLite and on a PostgreSQL server when PGHOST names one.
    std::vector<roster::StoreConfig> stores(1);
    stores[0].kind = roster::StoreKind::Sqlite;
    stores[0].sqliteFile = folder.filePath(QStringLiteral("roster.sqlite"));
    if (qEnvironmentVariableIsSet("PGHOST")) {
        roster::StoreConfig server;
        server.kind = roster::StoreKind::Postgres;
        server.host = qEnvironmentVariable("PGHOST");
        // The function returns 0 for a variable that is missing or not a number, and the usual
        // PostgreSQL port is used then.
        server.port =
            qEnvironmentVariableIntValue("PGPORT") ? qEnvironmentVariableIntValue("PGPORT") : 5432;
        server.database = qEnvironmentVariable("PGDATABASE");
        server.user = qEnvironmentVariable("PGUSER");
        stores.push_back(server);
    }
    for (roster::StoreConfig& config : stores) {
        config.desk = QStringLiteral("attack");
        roster::StoreError error;
        auto store = roster::RosterStore::open(config, &error);
        if (!store) {
            // A store that cannot be opened is a failure and not a skipped test, so a wrong PGHOST
            // shows up in the tally.
            tally.count(false, true,
                        QStringLiteral("cannot open %1: %2").arg(config.place(), error.message));
            continue;
        }
        // QString keeps its length apart from its text, so U+0000 is an ordinary character in it.
        // Code that passes the text on as a C string would see only "A".
        const QString nul = QStringLiteral("A") + QChar(u'\0') + QStringLiteral("B");
        const auto check = [&](const QString& what, const roster::StoreError& refused) {
            // The message is meant for the user, so a piece of an SQL statement in it is a failure
            // even if the value was refused. The search ignores case.
            const bool leaked =
                refused.message.contains(QStringLiteral("SELECT"), Qt::CaseInsensitive) ||
                refused.message.contains(QStringLiteral("EXECUTE"), Qt::CaseInsensitive) ||
                refused.message.contains(QStringLiteral("INSERT"), Qt::CaseInsensitive);
            tally.count(
                !refused.ok(), refused.ok() || leaked,
                QStringLiteral("%1 on %2 with NUL: %3").arg(what, config.place(), refused.message));
        };
        check(QStringLiteral("search"), store->search(nul, 10).error);
        check(QStringLiteral("search of a NUL alone"),
              store->search(QString(QChar(u'\0')), 10).error);
        check(QStringLiteral("import"),
              store->importExaminees({{QStringLiteral("N1"), nul, {}, {}, {}}}).error);
        check(QStringLiteral("claim"), store->claim(nul).error);
        check(QStringLiteral("record"),
              store->recordPhoto(QStringLiteral("N1"), {nul, 1, {}, 0, {}}));
    }

    // UTF-16 that is not: lone surrogates, an odd last byte.
    for (const QByteArray& bom : {QByteArray("\xFF\xFE"), QByteArray("\xFE\xFF")}) {
        const bool little = bom.startsWith('\xFF');
        // Writes one UTF-16 unit in the byte order of the mark: 0xD800 becomes 00 D8 in little
        // endian and D8 00 in big endian.
        const auto unit = [little](quint16 value) {
            return little ? QByteArray(1, char(value & 0xFF)) + char(value >> 8)
                          : QByteArray(1, char(value >> 8)) + char(value & 0xFF);
        };
        const QByteArray text = unit('a') + unit(',') + unit('b') + unit('\n');
        // In turn: a high surrogate at the end, a low one without a high one, a high one followed
        // by a letter, a low one at the very start, and a single odd byte. The last case has a
        // valid pair, D83D DE00, before the odd byte, so the byte alone is what makes it invalid.
        const QByteArray cases[] = {
            text + unit(0xD800),
            text + unit(0xDC00) + unit('x'),
            text + unit(0xDBFF) + unit('y'),
            unit(0xDFFF) + text,
            text + "x",
            text + unit(0xD83D) + unit(0xDE00) + "z",
        };
        for (const QByteArray& bytes : cases) {
            const roster::DecodedText decoded = roster::DecodeRosterText(bom + bytes);
            tally.count(!decoded.error.isEmpty(), decoded.error.isEmpty(),
                        QStringLiteral("UTF-16 %1 taken: %2 characters")
                            .arg(little ? QStringLiteral("LE") : QStringLiteral("BE"))
                            .arg(decoded.text.size()));
        }
    }

    // Windows' device names.
    QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    for (const QString& stem : {QStringLiteral("COM"), QStringLiteral("LPT")}) {
        for (int digit = 0; digit <= 9; ++digit)
            devices << stem + QString::number(digit);
        // Windows also reserves these ports when their digit is written as a superscript, so the
        // plain digits are not enough.
        devices << stem + QChar(u'¹') << stem + QChar(u'²') << stem + QChar(u'³');
    }
    for (const QString& device : std::as_const(devices)) {
        // Windows ignores case, whatever follows the first dot, and spaces before it when it looks
        // for a device name. With 32 names and three spellings this makes 96 tries.
        for (const QString& name :
             {device + QStringLiteral(".jpg"), device.toLower() + QStringLiteral(" .jpg"),
              device + QStringLiteral(".tar.jpg")}) {
            const bool refused = !roster::UnsafeFileNameReason(name).isEmpty();
            tally.count(refused, !refused, name + QStringLiteral(" is taken as a file name"));
        }
    }

    // 200 requests at once to open a FIFO: one message box at a time.
    {
        ModalDialogs dialogs;
        SetAppDialogs(&dialogs);
        const QString fifo = folder.filePath(QStringLiteral("handed.jpg"));
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        // The receiver is set before listening begins, so that a request finds it in place.
        SetHandedPictureReceiver(&frmEditPhoto::OpenHandedPicture);
        const QString socket = folder.filePath(QStringLiteral("attack.socket"));
        ListenForHandedPictures(socket);
        QPointer<frmEditPhoto> editor = frmEditPhoto::OpenNew(
            std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg"))),
            QString());
        QTest::qWait(200);
        std::atomic<int> taken{0};
        std::vector<std::unique_ptr<QThread>> senders;
        for (int i = 0; i < 200; ++i) {
            // The threads use the counter, the socket name and the FIFO's path by reference, so
            // these must live until all of the threads have been waited for. The counter is atomic
            // because many threads raise it.
            senders.emplace_back(QThread::create([&] {
                if (HandPictureToRunningProgram(socket, fifo, 10'000))
                    ++taken;
            }));
            senders.back()->start();
        }
        QElapsedTimer timer;
        timer.start();
        // The requests are answered on this thread, so it has to keep running events while the
        // senders wait for a reply. Calling wait() straight away would block the very loop they
        // depend on.
        while (timer.elapsed() < 8000)
            QTest::qWait(50);
        // A QThread must not be destroyed while it runs, so each is waited for before the vector
        // goes.
        for (const auto& sender : senders)
            sender->wait();
        // A box stays open for 300 ms, so half a second of events lets one that is still open
        // close before the numbers are read.
        QTest::qWait(500);
        // Two arguments are passed here: whether fewer than 200 requests were taken, and whether
        // more than one box was open at once. The whole burst counts as one try.
        tally.count(taken<200, dialogs.deepest> 1,
                    QStringLiteral("200 requests at once: %1 taken, %2 boxes, %3 at once")
                        .arg(taken.load())
                        .arg(dialogs.shown)
                        .arg(dialogs.deepest));
        std::printf("    200 hand-off requests for a FIFO: %d taken, %d message boxes, at most %d "
                    "at once\n",
                    taken.load(), dialogs.shown, dialogs.deepest);
        // Listening stops before the editor and the dialogs go, so that no late request reaches
        // them. The dialogs are a local object and must be taken out before this block ends.
        StopListeningForHandedPictures();
        delete editor.data();
        SetAppDialogs(nullptr);
    }
    return tally;
}

} // namespace kavrel::attack
