// Hostile picture files through the editor's real open road. Each case is refused at once with
// the open road's message, the view staying as it was, or it opens. A file cut short never opens
// as anything but its whole picture; anything that is not a regular file is refused without
// being read; a file with a mangled header opens, if at all, as the same picture every time.

#include "PhotoImage.h"
#include "PhotoPicture.h"
#include "frmEditPhoto.h"

#include "Failure.h"
#include "PhotoPathTarget.h"
#include "ScriptedDialogs.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kavrel;

namespace {

// Builds small pictures in several file formats, damages them or swaps them for pipes, sockets,
// folders and devices, and opens them in a real editor window. Shared pixel formulas feed Qt's
// encoders and two hand-written ones, and the fixture table gathers the results. open() drives one
// path through the Open action with a scripted dialog answer, then reads the outcome from the
// messages shown and the picture left in the view. The tests write a file, open it and judge that
// outcome, while static counters add up over the whole suite and are printed at its end.
constexpr int FixtureWidth = 40;
constexpr int FixtureHeight = 30;
constexpr int PaletteSize = 128;

// Red rises by two with each index, so the 128 colours all differ and a wrong index shows as a
// wrong pixel. Index 127 gives red 254 and green 1, still inside a byte.
QRgb paletteColour(int index) {
    return qRgb(index * 2, 255 - index * 2, (index * 37) % 256);
}

// The largest sum is 39 + 3 * 29 = 126, so at this fixture size the remainder never wraps.
int paletteIndex(int x, int y) {
    return (x + 3 * y) % PaletteSize;
}

QImage indexedFixture() {
    QImage image(FixtureWidth, FixtureHeight, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (int i = 0; i < PaletteSize; ++i)
        colours.append(paletteColour(i));
    image.setColorTable(colours);
    for (int y = 0; y < FixtureHeight; ++y)
        for (int x = 0; x < FixtureWidth; ++x)
            image.setPixel(x, y, uint(paletteIndex(x, y)));
    return image;
}

// Red and green fit a byte as they are, at most 39 * 6 = 234 and 29 * 8 = 232; only blue needs the
// remainder, as 39 * 29 is 1131.
QImage colourFixture() {
    QImage image(FixtureWidth, FixtureHeight, QImage::Format_RGB32);
    for (int y = 0; y < FixtureHeight; ++y)
        for (int x = 0; x < FixtureWidth; ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
    return image;
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value, which does not compile
    // in a function that returns one.
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

void putLe16(QByteArray& bytes, int value) {
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

// Low half first, each half low byte first: 566 (0x236) becomes 36 02 00 00.
void putLe32(QByteArray& bytes, quint32 value) {
    putLe16(bytes, int(value & 0xFFFF));
    putLe16(bytes, int(value >> 16));
}

// An 8-bit run-length BMP (Qt writes none): runs of up to five equal pixels per row.
QByteArray rle8Bmp() {
    QByteArray runs;
    // A positive height in the header means rows stored bottom-up, so the last row is written
    // first.
    for (int y = FixtureHeight - 1; y >= 0; --y) {
        int x = 0;
        while (x < FixtureWidth) {
            // Dividing by five makes neighbours equal, or there would be no runs. The bottom row
            // starts at index 87, so it opens with 3 pixels of 17 (87 to 89), then 5 pixels of 18.
            const int index = paletteIndex(x, y) / 5;
            int count = 1;
            while (x + count < FixtureWidth && count < 5 && paletteIndex(x + count, y) / 5 == index)
                ++count;
            runs.append(char(count)).append(char(index));
            x += count;
        }
        // A zero count is an escape: followed by 0 it ends the row, followed by 1, as after the
        // loop, it ends the bitmap.
        runs.append('\0').append('\0');
    }
    runs.append('\0').append('\1');
    const int paletteBytes = 4 * PaletteSize;
    // File header, info header and palette: 14 + 40 + 512 = 566, where the runs begin.
    const int offset = 14 + 40 + paletteBytes;
    QByteArray file("BM");
    putLe32(file, quint32(offset + runs.size()));
    putLe32(file, 0);
    putLe32(file, quint32(offset));
    putLe32(file, 40);
    putLe32(file, FixtureWidth);
    putLe32(file, FixtureHeight);
    putLe16(file, 1);
    putLe16(file, 8);
    putLe32(file, 1); // BI_RLE8
    putLe32(file, quint32(runs.size()));
    putLe32(file, 2835);
    putLe32(file, 2835);
    putLe32(file, PaletteSize);
    putLe32(file, 0);
    for (int i = 0; i < PaletteSize; ++i) {
        const QRgb colour = paletteColour(i);
        file.append(char(qBlue(colour))).append(char(qGreen(colour))).append(char(qRed(colour)));
        file.append('\0');
    }
    return file + runs;
}

// A GIF (Qt writes none) whose LZW codes are all 8 bits wide: a clear code every 100 pixels
// keeps the code table from growing past 256 entries, so each pixel is one literal byte.
QByteArray gif() {
    QByteArray file("GIF89a");
    putLe16(file, FixtureWidth);
    putLe16(file, FixtureHeight);
    file.append(char(0xF6)).append('\0').append('\0'); // global table of 128 colours
    for (int i = 0; i < PaletteSize; ++i) {
        const QRgb colour = paletteColour(i);
        file.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    }
    file.append(',');
    putLe16(file, 0);
    putLe16(file, 0);
    putLe16(file, FixtureWidth);
    putLe16(file, FixtureHeight);
    file.append('\0').append('\7'); // no local table; LZW minimum code size 7
    // Minimum code size 7 makes 0 to 127 the literals, 128 the clear code and 129 the end code;
    // new table entries start at 130.
    constexpr char clear = char(PaletteSize);
    constexpr char end = char(PaletteSize + 1);
    QByteArray codes(1, clear);
    for (int i = 0; i < FixtureWidth * FixtureHeight; ++i) {
        // The first code after a clear adds no table entry and each later one adds one, so 100
        // pixels fill 130 to 228 at most, short of the point where codes widen to 9 bits.
        if (i > 0 && i % 100 == 0)
            codes.append(clear);
        codes.append(char(paletteIndex(i % FixtureWidth, i / FixtureWidth)));
    }
    codes.append(end);
    // A block is led by a one-byte length, hence at most 255 bytes. The 1213 codes (1200 pixels,
    // 12 clears, 1 end) make four full blocks and one of 193.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        file.append(char(block.size())).append(block);
    }
    // The zero length closes the image data; without it the trailer ';' would be read as the
    // length of another block.
    file.append('\0').append(';');
    return file;
}

// One whole sample file. The tests damage copies of bytes, use suffix for the names on disk and
// name for the failure trace.
struct Fixture {
    const char* name;
    const char* suffix;
    QByteArray bytes;
    // The leading bytes by which the file's format is known.
    int magicLength;
};

std::vector<Fixture> fixtures() {
    const QImage colour = colourFixture();
    const QImage indexed = indexedFixture();
    return {
        {"24-bit BMP", "bmp", encoded(colour.convertToFormat(QImage::Format_RGB888), "bmp"), 2},
        {"8-bit BMP", "bmp", encoded(indexed, "bmp"), 2},
        {"RLE BMP", "bmp", rle8Bmp(), 2},
        {"GIF", "gif", gif(), 4},
        {"PNG", "png", encoded(colour, "png"), 8},
        {"JPEG", "jpg", encoded(colour, "jpeg"), 2},
        {"progressive JPEG", "jpg", encoded(colour, "jpeg", true), 2},
    };
}

// The lengths a fixture is cut to: every length through its headers, then a spread through
// the data and the last few bytes.
std::vector<qsizetype> cutLengths(qsizetype size) {
    std::vector<qsizetype> lengths;
    for (qsizetype length = 0; length < size; ++length) {
        // For 1000 bytes this gives 0 to 159, the multiples of 11 from 165 to 990, and 996 to 999:
        // 240 lengths. The full length is never among them.
        if (length < 160 || length % 11 == 0 || length >= size - 4)
            lengths.push_back(length);
    }
    return lengths;
}

// QImage's equality also compares the pixel format, so both sides are brought to one format before
// they are compared.
QImage comparable(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

// open() raises tried and exactly one of the other two on each call, so tried is their sum.
struct Figures {
    int tried = 0;
    int refused = 0;
    int opened = 0;
};

class HostileFiles : public testing::Test {
protected:
    static void TearDownTestSuite() {
        std::printf("hostile files: %d tried, %d refused with a message, %d opened\n",
                    figures.tried, figures.refused, figures.opened);
    }

    // A fatal failure here makes gtest skip the test body, so the tests can count on a visible
    // window with a picture loaded. Loading first.png goes through open() and is therefore in the
    // figures too.
    void SetUp() override {
        test::ClearSettings();
        ASSERT_TRUE(folder.isValid());
        window = std::make_unique<frmEditPhoto>(
            std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg"))));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // A picture in the view, so that a refusal can be seen to leave it.
        const QString first = folder.filePath(QStringLiteral("first.png"));
        ASSERT_TRUE(colourFixture().scaled(200, 150).save(first));
        ASSERT_FALSE(open(first).refused);
    }

    // reason is filled only on refusal, picture only on success; check refused before using
    // either.
    struct Outcome {
        bool refused = false;
        QString reason;
        SharedPhotoPicture picture;
    };

    // Opens path through the toolbar and the scripted open dialog.
    Outcome open(const QString& path) {
        auto* image = window->findChild<PhotoImage*>(QStringLiteral("img_Photo"));
        const SharedPhotoPicture before = image->picture();
        // Old messages must go first, since an empty message list is what marks this open as
        // successful. The answer must be queued before the trigger, which runs the open road.
        dialogs.clear();
        dialogs.answerOpen(path);
        window->findChild<QAction*>(QStringLiteral("Open"))->trigger();
        ++figures.tried;
        Outcome outcome;
        if (dialogs.messages().empty()) {
            ++figures.opened;
            outcome.picture = image->picture();
            // Catches a silent refusal: no message, yet the view still holds the old picture.
            EXPECT_NE(outcome.picture, before) << path.toStdString();
            return outcome;
        }
        ++figures.refused;
        outcome.refused = true;
        EXPECT_EQ(dialogs.messages().size(), 1u);
        const QString prefix =
            QStringLiteral("无法读取图片文件 %1：").arg(QDir::toNativeSeparators(path));
        const QString text = dialogs.messageTexts().front();
        // The text must go on after the prefix, so a refusal without a reason fails.
        EXPECT_TRUE(text.startsWith(prefix) && text.size() > prefix.size()) << text.toStdString();
        outcome.reason = text.mid(prefix.size());
        EXPECT_EQ(image->picture(), before) << "a refused file leaves the view as it was";
        return outcome;
    }

    // Truncating lets one name serve many cases, with no tail left from a longer predecessor. The
    // file is closed on return, so its bytes are flushed before the path is opened.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    // Static because gtest makes a new fixture object for each test, which would reset ordinary
    // members.
    inline static Figures figures;
    test::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    // Declared last so that it is destroyed first, while the dialogs and the folder still exist.
    std::unique_ptr<frmEditPhoto> window;
};

TEST_F(HostileFiles, FileCutShortIsRefusedAsIncompleteUnlessItsPictureIsWhole) {
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.name);
        const QString wholePath =
            write(QStringLiteral("whole.") + QLatin1String(fixture.suffix), fixture.bytes);
        const Outcome whole = open(wholePath);
        ASSERT_FALSE(whole.refused) << whole.reason.toStdString();
        // The reference is the whole file as decoded, not the source image, because JPEG does not
        // give back the exact source pixels.
        const QImage wholePicture = comparable(whole.picture->image());
        ASSERT_EQ(wholePicture.size(), QSize(FixtureWidth, FixtureHeight));

        for (const qsizetype length : cutLengths(fixture.bytes.size())) {
            SCOPED_TRACE(length);
            const QString path = write(QStringLiteral("cut.") + QLatin1String(fixture.suffix),
                                       fixture.bytes.left(length));
            const Outcome cut = open(path);
            if (!cut.refused) {
                EXPECT_EQ(comparable(cut.picture->image()), wholePicture)
                    << "a file cut to " << length << " of " << fixture.bytes.size()
                    << " bytes opened as another picture";
            } else if (length >= fixture.magicLength) {
                // Below magicLength the format cannot be known, so another reason is accepted: a
                // PNG cut to 7 bytes may give any, one cut to 8 must say "incomplete".
                EXPECT_TRUE(cut.reason.contains(QStringLiteral("不完整")))
                    << cut.reason.toStdString();
            }
        }
    }
}

// Closed again with an end marker after the cut, a JPEG is whole by its structure; its data
// still ends before the last block, and it is refused all the same.
TEST_F(HostileFiles, JpegCutInItsDataAndClosedWithAnEndMarkerIsRefusedAsIncomplete) {
    for (const Fixture& fixture : fixtures()) {
        if (QLatin1String(fixture.suffix) != QLatin1String("jpg"))
            continue;
        SCOPED_TRACE(fixture.name);
        const qsizetype data = fixture.bytes.indexOf("\xFF\xDA") + 2;
        ASSERT_GT(data, 2);
        // The end marker of the whole file is cut off with its last two bytes.
        for (qsizetype length = data + 16; length < fixture.bytes.size() - 2; length += 37) {
            SCOPED_TRACE(length);
            const Outcome cut =
                open(write(QStringLiteral("closed.jpg"), fixture.bytes.left(length) + "\xFF\xD9"));
            ASSERT_TRUE(cut.refused) << "a file cut to " << length << " bytes opened";
            EXPECT_TRUE(cut.reason.contains(QStringLiteral("不完整"))) << cut.reason.toStdString();
        }
    }
}

TEST_F(HostileFiles, MangledHeaderIsRefusedOrOpensTheSamePictureEveryTime) {
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.name);
        const qsizetype headerBytes = std::min<qsizetype>(fixture.bytes.size(), 64);
        for (qsizetype at = 0; at < headerBytes; ++at) {
            for (const int change : {0x00, 0xFF, 0x80}) {
                QByteArray mangled = fixture.bytes;
                // 0x80 stands for flipping the top bit, so 0x42 becomes 0xC2; the other two values
                // overwrite the byte.
                mangled[at] = change == 0x80 ? char(mangled[at] ^ 0x80) : char(change);
                // The byte already had this value, so the file is undamaged.
                if (mangled == fixture.bytes)
                    continue;
                SCOPED_TRACE(testing::Message()
                             << "byte " << at << " set to " << int(quint8(mangled[at])));
                const QString path =
                    write(QStringLiteral("mangled.") + QLatin1String(fixture.suffix), mangled);
                const Outcome first = open(path);
                if (first.refused)
                    continue;
                // Pixels that came from memory the file never filled would differ between
                // two reads.
                QImage again;
                // The second read bypasses the window; a throw here would mean that the same file
                // was accepted once and refused once.
                EXPECT_NO_THROW(again = ReadPictureFile(path));
                EXPECT_EQ(comparable(again), comparable(first.picture->image()));
            }
        }
    }
}

// Opens a FIFO for writing if the road is still blocked in opening it after a while, so that a
// hang shows as a failure instead of stopping the test for good.
class FifoWatchdog {
public:
    explicit FifoWatchdog(QString fifo) : m_fifo(std::move(fifo)) {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            // The predicate covers a finish() that comes before the wait starts, as well as
            // spurious wake-ups. False means five seconds passed without finish().
            if (m_done.wait_for(lock, std::chrono::seconds(5), [this] { return m_finished; }))
                return;
            m_fired = true;
            // Non-blocking, because opening a FIFO for writing would itself hang when no reader is
            // there; in that case it just fails. With a reader waiting, open and close release it
            // with end of file.
            const int writer = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        });
    }
    // True when the road had to be unblocked.
    bool finish() {
        {
            // The lock must be released before the join, as the thread needs the mutex to leave
            // its wait. Call finish() exactly once: a std::thread destroyed while still joinable
            // ends the program.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
        return m_fired;
    }

private:
    QString m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

TEST_F(HostileFiles, AnythingButARegularFileIsRefusedWithoutBeingRead) {
    const QString fifo = folder.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const QString socketPath = folder.filePath(QStringLiteral("socket.jpg"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    // Strictly less, so that the zeroed address keeps a terminating zero after the copied name.
    ASSERT_LT(size_t(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const QString folderPath = folder.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkdir(folderPath));

    QStringList specials = {fifo, socketPath, folderPath, QStringLiteral("/dev/zero"),
                            QStringLiteral("/dev/null")};
    // A device node of our own where this account may make one.
    const QString device = folder.filePath(QStringLiteral("device.jpg"));
    // Making a device node usually needs privileges; where it fails, the list simply goes without
    // it.
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0)
        specials.append(device);

    const QString good = write(QStringLiteral("good.png"), encoded(colourFixture(), "png"));
    QStringList targets = specials;
    targets.append(good);
    QStringList refused = specials;
    for (const QString& target : targets) {
        const QString link =
            folder.filePath(QStringLiteral("link to ") + QFileInfo(target).fileName());
        ASSERT_TRUE(QFile::link(target, link));
        refused.append(link);
    }
    // The good picture was the last target, so its link is the last entry. With five specials,
    // refused held 5 + 6 = 11 paths and keeps 10.
    const QString linkToGood = refused.takeLast();

    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        // A new watchdog for each path, since one can be finished only once.
        FifoWatchdog watchdog(fifo);
        const Outcome outcome = open(path);
        EXPECT_FALSE(watchdog.finish()) << "the open road blocked on the FIFO";
        EXPECT_TRUE(outcome.refused);
        EXPECT_TRUE(outcome.reason.contains(QStringLiteral("不是普通文件")))
            << outcome.reason.toStdString();
    }
    EXPECT_FALSE(open(linkToGood).refused) << "a link to a picture opens it";
    ::close(listener);
}

} // namespace
