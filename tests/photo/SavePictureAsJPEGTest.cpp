/*
 * Saves small synthetic pictures as JPEG and checks that colours and row order survive, that the
 * output equals what the DIB encoder writes for the same pixels, and that a refused or failed save
 * leaves the old photo as it was. Each test works in its own temporary directory and judges the
 * result by decoding it with QImage or by comparing raw bytes. A refusal shows as a false return,
 * while a write that breaks off part-way shows as a thrown Failure. The low byte of the last
 * argument is the quality, so 0x364 asks for 100.
 */
#include "SavePictureAsJPEG.h"
#include "EncodeDIBToJPEG.h"
#include "Failure.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#ifdef __unix__
#include <sys/resource.h>
#endif

namespace kavrel {
namespace {

// A file that can't be opened gives the same empty array as an empty file, so callers compare
// contents only after asserting that the save worked.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// ASSERT macros need a void function and leave only this helper, not the calling test. The file
// closes on return, so the bytes are flushed before the code under test sees them.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// 6 x 5, top row first: the F is red, the rest blue. A swapped channel or a flipped row
// shows at once.
const char* const FShape[] = {
    ".####.", ".#....", ".###..", ".#....", ".#....",
};

QImage redFOnBlue(QImage::Format format) {
    QImage image(6, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            image.setPixel(x, y, FShape[y][x] == '#' ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        }
    }
    return image.convertToFormat(format);
}

// Red rises to the right, green rises downwards and blue varies with x * y, so a mirrored or
// shifted copy differs. At width 150 the last column has red 149 * 255 / 150 = 253.
QImage photoLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, (x * y) % 256));
        }
    }
    return image;
}

TEST(SavePictureAsJPEG, EveryImageFormatKeepsChannelsAndRows) {
    const QImage::Format formats[] = {
        QImage::Format_RGB32,    QImage::Format_ARGB32,  QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGB888,   QImage::Format_BGR888,  QImage::Format_RGB16,
        QImage::Format_Indexed8, QImage::Format_RGBA8888};
    QTemporaryDir dir;
    for (const QImage::Format format : formats) {
        const QString path = dir.filePath(QStringLiteral("f.jpg"));
        ASSERT_TRUE(SavePictureAsJPEG(redFOnBlue(format), path, 0x064)) << format;
        const QImage decoded(path);
        ASSERT_EQ(decoded.size(), QSize(6, 5)) << format;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const QColor c = decoded.pixelColor(x, y);
                if (FShape[y][x] == '#') {
                    // JPEG is lossy, so the bounds leave room for rounding; swapped channels would
                    // still turn 255 into about 0 and fail.
                    EXPECT_TRUE(c.red() > 200 && c.blue() < 60)
                        << format << " red at " << x << "," << y;
                } else {
                    EXPECT_TRUE(c.blue() > 200 && c.red() < 60)
                        << format << " blue at " << x << "," << y;
                }
            }
        }
    }
}

TEST(SavePictureAsJPEG, HandsTheEncoderTheBottomUpRowsOfThePicture) {
    const QImage picture = photoLike(150, 210);
    // The same pixels as a bitmap laid out by hand.
    const std::size_t stride = jpeg::dibStride(150, 24);
    std::vector<std::uint8_t> rows(stride * 210);
    for (int y = 0; y < 210; ++y) {
        for (int x = 0; x < 150; ++x) {
            const QRgb rgb = picture.pixel(x, y);
            // DIB rows run bottom-up: picture row 0 goes to buffer row 209. A row holds 150 * 3 =
            // 450 bytes, padded to 452 because DIB rows end on a multiple of four.
            std::uint8_t* p = rows.data() + stride * static_cast<std::size_t>(209 - y) +
                              3 * static_cast<std::size_t>(x);
            p[0] = static_cast<std::uint8_t>(qBlue(rgb));
            p[1] = static_cast<std::uint8_t>(qGreen(rgb));
            p[2] = static_cast<std::uint8_t>(qRed(rgb));
        }
    }
    // A positive height marks the rows as bottom-up; a negative one would mean top-down.
    const jpeg::BitmapInfoHeader header{40, 150, 210, 1, 24, 0, 0, 0, 0, 0, 0};
    QTemporaryDir dir;
    const QString expected = dir.filePath(QStringLiteral("expected.jpg"));
    ASSERT_TRUE(jpeg::EncodeDIBToJPEG(&header, rows, expected.toStdString(), 0x332));

    QImage highDpi = picture;
    // The ratio changes only the logical size, so the saved photo must stay 150 x 210 and not
    // shrink to 75 x 105.
    highDpi.setDevicePixelRatio(2.0);
    for (const QImage& image : {picture, highDpi}) {
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        ASSERT_TRUE(SavePictureAsJPEG(image, path, 0x332));
        EXPECT_EQ(readAll(path), readAll(expected));
        EXPECT_EQ(QImage(path).size(), QSize(150, 210));
    }
}

TEST(SavePictureAsJPEG, RefusalsTouchNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const QByteArray old("old photo");
    writeAll(path, old);

    EXPECT_FALSE(SavePictureAsJPEG(QImage(), path, 0x332)) << "no bitmap";
    EXPECT_FALSE(SavePictureAsJPEG(photoLike(16, 16), path, 0x365)) << "quality 101";
    EXPECT_FALSE(SavePictureAsJPEG(photoLike(16, 16), path, 0x3FF)) << "quality 255";
    EXPECT_FALSE(
        SavePictureAsJPEG(photoLike(16, 16), dir.filePath(QStringLiteral("no/photo.jpg")), 0x332))
        << "missing folder";
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("photo.jpg")});

    EXPECT_TRUE(SavePictureAsJPEG(photoLike(16, 16), path, 0x364)) << "quality 100";
    EXPECT_EQ(QImage(path).size(), QSize(16, 16));
}

#ifdef __unix__
TEST(SavePictureAsJPEG, FailingWriteThrowsAFailureAndLeavesNoPartialFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const QByteArray old("old photo");
    writeAll(path, old);
    QImage noisy(1024, 1024, QImage::Format_RGB32);
    std::uint32_t state = 1;
    for (int y = 0; y < noisy.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noisy.scanLine(y));
        for (int x = 0; x < noisy.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xFF000000u | (state >> 8);
        }
    }

    // A file-size limit makes the writes fail part-way, as a full disk does.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write over the limit returns an error; the default action would end
    // the test process.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limit = previous;
    // Noise hardly compresses: 64 KiB for 1024 x 1024 pixels is half a bit per pixel, far too
    // little at quality 100. Only the soft limit drops, so it can be raised again afterwards.
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString description;
    try {
        SavePictureAsJPEG(noisy, path, 0x364);
    } catch (const Failure& failure) {
        description = failure.description();
    }
    // Limit and handler belong to the whole process, so both are restored before the checks and
    // before later tests write files.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(description.contains(QDir::toNativeSeparators(path))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("File too large")))
        << description.toStdString();
    EXPECT_EQ(readAll(path), old);
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("photo.jpg")});
}
#endif

} // namespace
} // namespace kavrel
