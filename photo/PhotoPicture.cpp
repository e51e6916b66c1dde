#include "PhotoPicture.h"

#include "Failure.h"
#include "JpegDataCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

// Averages each 2 x 2 block of a 32-bit image (the odd last row or column is dropped). Channels
// are summed two at a time in 16-bit lanes of one 32-bit word, which is exact for four pixels.
QImage halved(const QImage& source) {
    const int width = source.width() / 2;
    const int height = source.height() / 2;
    if (width < 1 || height < 1)
        return source;
    QImage result(width, height, source.format());
    if (result.isNull())
        return source;
    constexpr quint32 lanes = 0x00FF00FFu;
    constexpr quint32 half = 0x00020002u;
    for (int y = 0; y < height; ++y) {
        const auto* upper = reinterpret_cast<const quint32*>(source.constScanLine(2 * y));
        const auto* lower = reinterpret_cast<const quint32*>(source.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<quint32*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 a = upper[2 * x];
            const quint32 b = upper[2 * x + 1];
            const quint32 c = lower[2 * x];
            const quint32 d = lower[2 * x + 1];
            const quint32 even = (a & lanes) + (b & lanes) + (c & lanes) + (d & lanes) + half;
            const quint32 odd = ((a >> 8) & lanes) + ((b >> 8) & lanes) + ((c >> 8) & lanes) +
                                ((d >> 8) & lanes) + half;
            out[x] = ((even >> 2) & lanes) | (((odd >> 2) & lanes) << 8);
        }
    }
    return result;
}

QImage displayFormat(QImage image) {
    const QImage::Format wanted =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() == wanted)
        return image;
    const bool hadPixels = !image.isNull();
    image.convertTo(wanted);
    // The conversion needs a second copy of a picture that may be very large; without the
    // memory for it the view would silently show nothing.
    if (hadPixels && image.isNull())
        throw Failure(QStringLiteral("内存不足，无法显示这张图片"), 7);
    return image;
}

// Opens path for reading only when it is a regular file (after following links), so that a
// FIFO, a device, a socket or a folder is refused before anything opens it: opening a FIFO
// waits for a writer that never comes. The file is checked again once open, so that a name
// swapped in between is refused too. The reason for a refusal, or "" when the file is open.
QString openRegularFile(const QString& path, QFile& file) {
    const QString notRegular = QStringLiteral("不是普通文件");
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return SystemReason(errno);
    if (!S_ISREG(info.st_mode))
        return notRegular;
    // Non-blocking, so that a FIFO swapped in after the check cannot hold the open.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return SystemReason(errno);
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return notRegular;
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return file.errorString();
    }
#else
    if (!QFileInfo(path).isFile())
        return notRegular;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
#endif
    return QString();
}

// Reads a file front to back through a buffer and passes over parts of it by seeking.
class ByteScanner {
public:
    explicit ByteScanner(QIODevice& device) : m_device(device), m_buffer(ChunkSize, '\0') {}

    // The next byte; false at the end of the file.
    bool next(uchar& byte) {
        if (m_at == m_filled && !refill())
            return false;
        byte = uchar(m_buffer.constData()[m_at++]);
        return true;
    }
    bool read(uchar* bytes, int count) {
        for (int i = 0; i < count; ++i) {
            if (!next(bytes[i]))
                return false;
        }
        return true;
    }
    // Passes over count bytes; false when the file ends before them.
    bool skip(qint64 count) {
        const qint64 buffered = m_filled - m_at;
        if (count <= buffered) {
            m_at += count;
            return true;
        }
        const qint64 target = m_device.pos() + (count - buffered);
        m_at = m_filled = 0;
        return target <= m_device.size() && m_device.seek(target);
    }
    // Moves just past the next byte with this value; false when the file ends first.
    bool passByte(uchar value) {
        for (;;) {
            const char* from = m_buffer.constData() + m_at;
            if (const auto* found =
                    static_cast<const char*>(std::memchr(from, value, size_t(m_filled - m_at)))) {
                m_at = found - m_buffer.constData() + 1;
                return true;
            }
            if (!refill())
                return false;
        }
    }

private:
    static constexpr qsizetype ChunkSize = 64 * 1024;

    bool refill() {
        m_at = 0;
        m_filled = std::max<qint64>(m_device.read(m_buffer.data(), m_buffer.size()), 0);
        return m_filled > 0;
    }

    QIODevice& m_device;
    QByteArray m_buffer;
    qint64 m_at = 0;
    qint64 m_filled = 0;
};

quint32 littleEndian(const QByteArray& bytes, int at, int count) {
    quint32 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | uchar(bytes[at + i]);
    return value;
}

// Where a BMP file's pixels lie by its own headers. The decoder reads the headers, the colour
// table and the bit masks first and then the pixels, from the pixel offset or from where the
// table ended, whichever is later.
struct BmpLayout {
    // The size the file must have: the pixel rows of an uncompressed bitmap or the encoded
    // size of a run-length one after the pixels' start. 0 when the header is not one this
    // check knows; the decoder judges that one.
    qint64 neededSize = 0;
    qint64 pixelStart = 0;
    qint64 width = 0;
    qint64 height = 0;
    // 8 or 4 for a run-length bitmap, else 0.
    int runLengthBits = 0;
};

BmpLayout bmpLayout(const QByteArray& head) {
    constexpr int fileHeader = 14;
    constexpr int coreHeader = 12; // BITMAPCOREHEADER
    constexpr int infoHeader = 40; // BITMAPINFOHEADER and its longer successors
    BmpLayout layout;
    if (head.size() < fileHeader + 4) {
        layout.neededSize = fileHeader + 4;
        return layout;
    }
    const qint64 infoSize = littleEndian(head, 14, 4);
    const bool core = infoSize == coreHeader;
    if (!core && infoSize < infoHeader)
        return layout;
    if (head.size() < fileHeader + (core ? coreHeader : infoHeader)) {
        layout.neededSize = fileHeader + infoSize;
        return layout;
    }
    layout.width = core ? littleEndian(head, 18, 2) : qint32(littleEndian(head, 18, 4));
    layout.height = core ? littleEndian(head, 20, 2) : qint32(littleEndian(head, 22, 4));
    const int bitCount = int(littleEndian(head, core ? 24 : 28, 2));
    const quint32 compression = core ? 0 : littleEndian(head, 30, 4);
    const qint64 colourCount = core ? 0 : littleEndian(head, 46, 4);

    enum : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };
    qint64 headers = fileHeader + infoSize;
    if (bitCount >= 1 && bitCount <= 8)
        headers += (colourCount != 0 ? colourCount : qint64(1) << bitCount) * (core ? 3 : 4);
    else if (infoSize == infoHeader && compression == BitFields)
        headers += 12;
    else if (infoSize == infoHeader && compression == AlphaBitFields)
        headers += 16;
    layout.pixelStart = std::max<qint64>(littleEndian(head, 10, 4), headers);
    layout.neededSize = headers;

    switch (compression) {
    case Rgb:
    case BitFields:
    case AlphaBitFields: {
        if (layout.width <= 0 || bitCount == 0)
            break;
        const qint64 stride = (layout.width * bitCount + 31) / 32 * 4;
        const qint64 rows = layout.height < 0 ? -layout.height : layout.height;
        layout.neededSize = rows > (std::numeric_limits<qint64>::max() - layout.pixelStart) / stride
                                ? std::numeric_limits<qint64>::max()
                                : layout.pixelStart + stride * rows;
        break;
    }
    case Rle8:
    case Rle4:
        layout.neededSize = layout.pixelStart + qint64(littleEndian(head, 34, 4));
        layout.runLengthBits = compression == Rle8 ? 8 : 4;
        break;
    default:
        break;
    }
    return layout;
}

// Whether the codes of a run-length bitmap set every pixel: each row filled before its end of
// line, every row there. The decoder leaves pixels that no code sets as memory held them, so a
// delta, a short row or an early end of bitmap (or a header that claims more pixels than the
// codes hold) would show noise.
bool runsCoverPicture(ByteScanner& in, const BmpLayout& layout) {
    if (layout.width <= 0 || layout.height <= 0)
        return true; // the decoder refuses it
    enum : uchar { EndOfLine = 0, EndOfBitmap = 1, Delta = 2 };
    qint64 x = 0;
    qint64 y = 0;
    while (y < layout.height) {
        uchar code[2];
        if (!in.read(code, 2))
            return false;
        if (code[0] > 0) {
            x += code[0];
            continue;
        }
        switch (code[1]) {
        case EndOfLine:
            if (x < layout.width)
                return false;
            x = 0;
            ++y;
            break;
        case EndOfBitmap:
            return y == layout.height - 1 && x >= layout.width;
        case Delta:
            return false;
        default: { // a literal run of code[1] pixels, padded to a whole word
            const qint64 bytes = layout.runLengthBits == 8 ? code[1] : (code[1] + 1) / 2;
            if (!in.skip(bytes + (bytes & 1)))
                return false;
            x += code[1];
            break;
        }
        }
    }
    return true;
}

// Whether a GIF file holds its first picture whole: the headers, the colour tables and every
// data block up to the picture's terminating empty block. That picture is the one opened.
bool gifIsWhole(ByteScanner& in) {
    const auto passBlocks = [&in] {
        uchar length = 0;
        while (in.next(length)) {
            if (length == 0)
                return true;
            if (!in.skip(length))
                return false;
        }
        return false;
    };
    const auto tableBytes = [](uchar packed) {
        return packed & 0x80 ? 3 * (qint64(2) << (packed & 0x07)) : 0;
    };
    uchar header[13];
    if (!in.read(header, 13) || !in.skip(tableBytes(header[10])))
        return false;
    for (;;) {
        uchar introducer = 0;
        if (!in.next(introducer))
            return false;
        switch (introducer) {
        case 0x21: { // extension: a label, then data blocks
            uchar label = 0;
            if (!in.next(label) || !passBlocks())
                return false;
            break;
        }
        case 0x2C: { // image descriptor, local table, LZW code size, data blocks
            uchar descriptor[9];
            uchar codeSize = 0;
            return in.read(descriptor, 9) && in.skip(tableBytes(descriptor[8])) &&
                   in.next(codeSize) && passBlocks();
        }
        default: // the trailer before any picture, or a damaged file: the decoder judges it
            return true;
        }
    }
}

// Whether a PNG file reaches its IEND chunk: every chunk before it complete.
bool pngIsWhole(ByteScanner& in) {
    if (!in.skip(8))
        return false;
    for (;;) {
        uchar chunk[8];
        if (!in.read(chunk, 8))
            return false;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            return true;
        const qint64 length = qint64(chunk[0]) << 24 | chunk[1] << 16 | chunk[2] << 8 | chunk[3];
        if (!in.skip(length + 4)) // the data and its CRC
            return false;
    }
}

// Whether a JPEG file reaches its end-of-image marker: every marker segment complete and the
// entropy-coded data of every scan followed by a marker (T.81 B.1.1). A file cut short opens
// with grey rows in place of what is missing, and the decoder only warns about it.
bool jpegIsWhole(ByteScanner& in) {
    enum : uchar { Tem = 0x01, Rst0 = 0xD0, Rst7 = 0xD7, Soi = 0xD8, Eoi = 0xD9, Sos = 0xDA };
    if (!in.skip(2))
        return false;
    uchar marker = 0;
    bool haveMarker = false;
    for (;;) {
        if (!haveMarker) {
            uchar byte = 0;
            if (!in.next(byte))
                return false;
            if (byte != 0xFF)
                return true; // damaged: the decoder judges it
            do {
                if (!in.next(marker))
                    return false;
            } while (marker == 0xFF);
        }
        haveMarker = false;
        if (marker == Eoi || marker == Soi)
            return true;
        if (marker == Tem || (marker >= Rst0 && marker <= Rst7))
            continue;
        uchar length[2];
        if (!in.read(length, 2))
            return false;
        const int segment = length[0] << 8 | length[1]; // counts its own two bytes
        if (segment < 2)
            return true;
        if (!in.skip(segment - 2))
            return false;
        if (marker != Sos)
            continue;
        // Entropy-coded data: 0xFF 0x00 is a data byte, 0xFF 0xD0..0xD7 a restart marker,
        // 0xFF before 0xFF a fill byte; any other 0xFF pair is the next marker.
        for (;;) {
            if (!in.passByte(0xFF))
                return false;
            do {
                if (!in.next(marker))
                    return false;
            } while (marker == 0xFF);
            if (marker != 0x00 && (marker < Rst0 || marker > Rst7))
                break;
        }
        haveMarker = true;
    }
}

// Why a picture file is incomplete (shorter than its own headers and data say), or "" when it
// is whole or of a format this check does not know. The decoder fills what is missing with
// grey, black or whatever memory held, which must never become an examinee's photo.
QString missingPart(QFile& file) {
    const QString incomplete = QStringLiteral("文件不完整（数据在图像结束之前中断）");
    const QByteArray head = file.peek(64);
    ByteScanner in(file);
    if (head.startsWith("BM")) {
        const BmpLayout layout = bmpLayout(head);
        if (layout.neededSize > file.size())
            return QStringLiteral("文件不完整（文件头要求 %1 字节，文件只有 %2 字节）")
                .arg(layout.neededSize)
                .arg(file.size());
        if (layout.runLengthBits != 0 &&
            !(in.skip(layout.pixelStart) && runsCoverPicture(in, layout)))
            return QStringLiteral("文件不完整（行程编码的数据没有覆盖整幅图像）");
        return QString();
    }
    if (head.startsWith("GIF8"))
        return gifIsWhole(in) ? QString() : incomplete;
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return pngIsWhole(in) ? QString() : incomplete;
    if (head.startsWith("\xFF\xD8")) {
        if (!jpegIsWhole(in))
            return incomplete;
        // Closed with an end marker after a cut, the file is whole by its structure: only
        // decoding its data shows that blocks are missing.
        if (!file.seek(0))
            return file.errorString();
        return JpegDataEndsEarly(file) ? incomplete : QString();
    }
    return QString();
}

} // namespace

PhotoPicture::PhotoPicture(QImage image) {
    m_levels[0] = displayFormat(std::move(image));
    for (int level = 1; level < LevelCount; ++level)
        m_levels[level] = halved(m_levels[level - 1]);
}

const QImage& PhotoPicture::levelFor(double scale) const {
    int level = 0;
    while (level + 1 < LevelCount && scale * double(1 << (level + 1)) <= 1.0 &&
           m_levels[level + 1].size() != m_levels[level].size())
        ++level;
    return m_levels[level];
}

namespace {

// Where a point of the upright picture lies in the picture as stored, for the transformation
// that makes it upright: mirrored or flipped first, then turned a quarter clockwise, as
// QImageReader applies it.
QPointF storedPoint(QPointF upright, QSize stored,
                    QImageIOHandler::Transformations transformation) {
    double x = upright.x();
    double y = upright.y();
    if (transformation & QImageIOHandler::TransformationRotate90) {
        const double storedX = y;
        y = stored.height() - x;
        x = storedX;
    }
    if (transformation & QImageIOHandler::TransformationFlip)
        y = stored.height() - y;
    if (transformation & QImageIOHandler::TransformationMirror)
        x = stored.width() - x;
    return {x, y};
}

QRect storedRect(const QRect& upright, QSize stored,
                 QImageIOHandler::Transformations transformation) {
    const QRectF corners(
        storedPoint(QPointF(upright.topLeft()), stored, transformation),
        storedPoint(QPointF(upright.topLeft() + QPoint(upright.width(), upright.height())), stored,
                    transformation));
    return corners.normalized().toRect();
}

// The size Qt's JPEG reader is asked for to decode at eighths/8: the size libjpeg gives at that
// scale (its dimensions rounded up), when Qt's choice of scale from it is that scale; else the
// size rounded down, from which Qt picks the same scale and trims the last pixel.
QSize jpegScaledSize(QSize stored, int eighths) {
    const auto up = [eighths](int length) {
        return (length * eighths + 7) / 8;
    };
    const QSize exact(up(stored.width()), up(stored.height()));
    const double factor =
        std::min(double(stored.width()) / exact.width(), double(stored.height()) / exact.height());
    if (std::clamp(int(std::ceil(8.0 / factor)), 1, 8) == eighths)
        return exact;
    return QSize(std::max(1, stored.width() * eighths / 8),
                 std::max(1, stored.height() * eighths / 8));
}

} // namespace

PartialPicture
ReadPictureFile(const QString& path,
                const std::function<PictureDecode(QSize fullSize, bool scalable)>& decode) {
    const auto refuse = [&path](const QString& reason) {
        return Failure(UnreadablePicturePrefix(path) + reason);
    };
    QFile file;
    if (const QString reason = openRegularFile(path, file); !reason.isEmpty())
        throw refuse(reason);
    if (const QString reason = missingPart(file); !reason.isEmpty())
        throw refuse(reason);
    if (!file.seek(0))
        throw refuse(file.errorString());
    // Known by its content, as when the decoder opens the file by name; a format given here
    // would be forced on the file instead.
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(PictureAllocationLimitMB);

    PartialPicture picture;
    const QSize stored = reader.size();
    const QImageIOHandler::Transformations transformation = reader.transformation();
    picture.fullSize = stored;
    if (transformation & QImageIOHandler::TransformationRotate90)
        picture.fullSize.transpose();
    const bool jpeg = reader.format() == "jpeg";
    if (decode && stored.isValid()) {
        const PictureDecode wanted = decode(picture.fullSize, jpeg);
        const QRect whole(QPoint(0, 0), picture.fullSize);
        const QRect part = wanted.part & whole;
        if (!wanted.part.isEmpty() && part != whole) {
            picture.part = part;
            reader.setClipRect(storedRect(part, stored, transformation));
        } else if (jpeg && wanted.eighths >= 1 && wanted.eighths < 8) {
            reader.setScaledSize(jpegScaledSize(stored, wanted.eighths));
        }
    }
    picture.image = reader.read();
    if (picture.image.isNull())
        throw refuse(reader.errorString());
    if (!stored.isValid())
        picture.fullSize = picture.image.size();
    if (picture.part.isEmpty())
        picture.part = QRect(QPoint(0, 0), picture.fullSize);
    return picture;
}

QImage ReadPictureFile(const QString& path) {
    return ReadPictureFile(path, {}).image;
}

QString UnreadablePicturePrefix(const QString& path) {
    return QStringLiteral("无法读取图片文件 %1：").arg(QDir::toNativeSeparators(path));
}

} // namespace kavrel
