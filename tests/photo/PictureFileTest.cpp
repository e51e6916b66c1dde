// Opening picture files: phone photos come upright, very large photos open, and the reduced
// copies used for display average their source.

#include "PhotoPicture.h"

#include "Failure.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <vector>

using namespace kavrel;

namespace {

// A JPEG with an EXIF block whose orientation says "turn 90 degrees clockwise to view".
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    // TIFF header (little endian), one IFD entry: 0x0112 Orientation, SHORT, count 1.
    QByteArray exif("Exif\0\0", 6);
    const unsigned char tiff[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                  1,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0};
    exif.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
    exif[6 + 18] = char(orientation & 0xFF);
    exif[6 + 19] = char(orientation >> 8);
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(exif.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST(ReadPictureFile, HonoursTheExifOrientation) {
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0)); // dark corner at the top left
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("phone.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpegWithOrientation(image, 6));
    file.close();

    const QImage upright = ReadPictureFile(path);
    ASSERT_EQ(upright.size(), QSize(40, 60));
    // Turned clockwise, the top-left corner goes to the top right.
    EXPECT_LT(qGray(upright.pixel(35, 4)), 80);
    EXPECT_GT(qGray(upright.pixel(4, 4)), 200);
}

// Mean difference per channel of two images of one size.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

TEST(ReadPictureFile, AReducedScaleOrAPartShowsWhatTheWholeUprightPictureShowsThere) {
    // Red grows to the right and green downwards as stored: any part taken from the wrong place
    // or turned the wrong way differs by far more than the JPEG's own error.
    QImage stored(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            stored.setPixel(x, y, qRgb(x * 255 / 319, y * 255 / 239, 96));
    QTemporaryDir folder;
    for (quint16 orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString path = folder.filePath(QStringLiteral("o%1.jpg").arg(orientation));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpegWithOrientation(stored, orientation));
        file.close();
        const QImage whole = ReadPictureFile(path);
        const QSize upright = orientation >= 5 ? QSize(240, 320) : QSize(320, 240);
        ASSERT_EQ(whole.size(), upright);

        QSize told;
        bool scalable = false;
        const PartialPicture half = ReadPictureFile(path, [&](QSize full, bool canScale) {
            told = full;
            scalable = canScale;
            return PictureDecode{4, {}};
        });
        EXPECT_EQ(told, upright);
        EXPECT_TRUE(scalable);
        EXPECT_EQ(half.fullSize, upright);
        EXPECT_EQ(half.part, QRect(QPoint(0, 0), upright));
        ASSERT_EQ(half.image.size(), upright / 2);
        EXPECT_LT(meanDifference(half.image, whole.scaled(upright / 2, Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation)),
                  3.0);

        const QRect part(30, 50, 120, 90);
        const PartialPicture cut = ReadPictureFile(path, [&](QSize, bool) {
            return PictureDecode{8, part};
        });
        EXPECT_EQ(cut.part, part);
        ASSERT_EQ(cut.image.size(), part.size());
        EXPECT_LT(meanDifference(cut.image, whole.copy(part)), 2.0);
    }
}

// libjpeg's own decode at scale_num / 8, as RGB.
QImage libjpegScaled(const QByteArray& jpeg, int eighths) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = static_cast<unsigned>(eighths);
    info.scale_denom = 8;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    QImage image(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST(ReadPictureFile, AReducedScaleIsLibjpegsOwnScaledDecode) {
    // Sizes that are whole at every scale and one that is not (its last pixel rounded as
    // libjpeg rounds it, or trimmed).
    for (const QSize size : {QSize(640, 480), QSize(643, 481)}) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 5) & 0xFF, (x ^ y) & 0xFF));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPEG", 90));
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("p.jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
        file.close();
        for (const int eighths : {1, 2, 4}) {
            const QImage reduced = ReadPictureFile(file.fileName(), [&](QSize, bool) {
                                       return PictureDecode{eighths, {}};
                                   }).image;
            const QImage own = libjpegScaled(jpeg, eighths);
            if (size == QSize(640, 480)) {
                EXPECT_EQ(reduced.convertToFormat(QImage::Format_RGB32), own) << eighths;
            } else {
                // Within a pixel of libjpeg's size, never scaled up.
                EXPECT_LE(std::abs(reduced.width() - own.width()), 1) << eighths;
                EXPECT_LE(std::abs(reduced.height() - own.height()), 1) << eighths;
            }
        }
    }
}

TEST(ReadPictureFile, OnlyAJpegIsDecodedSmallerAndAPartIsKeptInsideThePicture) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(image.save(png));
    bool scalable = true;
    const PartialPicture whole = ReadPictureFile(png, [&](QSize, bool canScale) {
        scalable = canScale;
        return PictureDecode{2, {}};
    });
    EXPECT_FALSE(scalable);
    EXPECT_EQ(whole.image.size(), QSize(200, 100));
    const PartialPicture edge = ReadPictureFile(png, [](QSize, bool) {
        return PictureDecode{8, QRect(150, 50, 100, 100)};
    });
    EXPECT_EQ(edge.part, QRect(150, 50, 50, 50));
    EXPECT_EQ(edge.image.size(), QSize(50, 50));
    // The checks of the whole read hold for a reduced one.
    QFile cut(folder.filePath(QStringLiteral("cut.jpg")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(jpegWithOrientation(image, 1).left(300));
    cut.close();
    EXPECT_THROW(ReadPictureFile(cut.fileName(),
                                 [](QSize, bool) {
                                     return PictureDecode{1, {}};
                                 }),
                 Failure);
}

TEST(ReadPictureFile, OpensAHundredMegapixelPhoto) {
    // Qt refuses pictures above 256 MB of pixels unless the limit is raised; 10000 x 10000
    // 32-bit pixels are 400 MB.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.jpg"));
    {
        // One byte a pixel while it is written: the test itself stays small.
        QImage large(10000, 10000, QImage::Format_Indexed8);
        ASSERT_FALSE(large.isNull());
        large.setColorTable({qRgb(90, 140, 200)});
        large.fill(0);
        ASSERT_TRUE(large.save(path, "JPEG", 50));
    }
    const QImage opened = ReadPictureFile(path);
    EXPECT_EQ(opened.size(), QSize(10000, 10000));
}

TEST(ReadPictureFile, UndecodableFileIsAFailureWithTheDecodersMessage) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("text.gif"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("GIF89a but nothing more");
    file.close();
    EXPECT_THROW(ReadPictureFile(path), Failure);
}

TEST(ReadPictureFile, WholeFileOpensWhateverFollowsItsPicture) {
    // Phone photos carry a thumbnail with its own end marker inside EXIF, and some append a
    // video after the picture; neither makes the file look cut short.
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    const auto encoded = [&image](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    const QByteArray jpeg = encoded("JPEG");
    QByteArray thumbnail("\xFF\xE1\x00\x10"
                         "Exif\0\0"
                         "\xFF\xD8\xFF\xD9\x00\x00",
                         16);
    const QByteArray appended("....ftypmp42 video data", 23);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"thumbnail.jpg", jpeg.left(2) + thumbnail + jpeg.mid(2)},
        {"motion.jpg", jpeg + appended},
        {"padded.png", encoded("PNG") + appended},
        {"padded.bmp", encoded("BMP") + appended},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        QImage opened;
        EXPECT_NO_THROW(opened = ReadPictureFile(path));
        EXPECT_EQ(opened.size(), image.size());
    }
}

// A picture with detail everywhere, so that every part of its scan data holds something.
QImage busyPicture() {
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y) % 256, (x ^ y) * 2 % 256));
    return image;
}

QByteArray qtJpeg(const QImage& image, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// A baseline JPEG with a restart marker after every row of MCUs (Qt's writer sets none).
QByteArray jpegWithRestarts(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(memory), qsizetype(size));
    std::free(memory);
    return bytes;
}

// Where each marker with this code starts.
QList<qsizetype> markersAt(const QByteArray& jpeg, uchar code) {
    QList<qsizetype> found;
    for (qsizetype at = jpeg.indexOf('\xFF'); at >= 0 && at + 1 < jpeg.size();
         at = jpeg.indexOf('\xFF', at + 1)) {
        if (uchar(jpeg[at + 1]) == code)
            found.append(at);
    }
    return found;
}

// A file cut short and closed again with an end-of-image marker is whole by its structure,
// and the decoder completes its picture with grey; it is refused as incomplete. Cuts in the
// middle of the scan data, at a restart marker and between the scans of a progressive file.
TEST(ReadPictureFile, JpegCutShortAndClosedWithAnEndMarkerIsRefusedAsIncomplete) {
    const QImage image = busyPicture();
    const QByteArray endOfImage("\xFF\xD9");
    struct Case {
        std::string what;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    const std::pair<const char*, QByteArray> wholes[] = {
        {"baseline", qtJpeg(image, false)},
        {"progressive", qtJpeg(image, true)},
        {"restart markers", jpegWithRestarts(image)},
    };
    for (const auto& [what, whole] : wholes) {
        const qsizetype scanStart = markersAt(whole, 0xDA).first();
        for (const int percent : {30, 50, 80, 99}) {
            const qsizetype cut = scanStart + (whole.size() - scanStart) * percent / 100;
            cases.push_back({std::string(what) + " cut at " + std::to_string(percent) + " %",
                             whole.left(cut) + endOfImage});
        }
    }
    const QByteArray restarts = wholes[2].second;
    const QList<qsizetype> restartMarkers = markersAt(restarts, 0xD3);
    ASSERT_FALSE(restartMarkers.isEmpty());
    cases.push_back(
        {"cut just before a restart marker", restarts.left(restartMarkers.first()) + endOfImage});
    cases.push_back({"cut just after a restart marker",
                     restarts.left(restartMarkers.first() + 2) + endOfImage});
    const QByteArray progressive = wholes[1].second;
    const QList<qsizetype> scans = markersAt(progressive, 0xDA);
    // The scans of Qt's writer (libjpeg's script): the DC values, then bands of the AC
    // coefficients, the brightness's from the sixth on in the fifth scan, then refinements.
    ASSERT_EQ(scans.size(), 10);
    cases.push_back(
        {"progressive with its first scan only", progressive.left(scans[1]) + endOfImage});
    cases.push_back({"progressive without the fine detail of its brightness",
                     progressive.left(scans[4]) + endOfImage});

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cut.jpg"));
    // Without its last refinement a progressive file lacks only the lowest bit of some
    // coefficients, but no encoder writes one so: it was cut between scans.
    cases.push_back(
        {"progressive without its last refinement", progressive.left(scans.last()) + endOfImage});
    for (const auto& [what, whole] : wholes) {
        SCOPED_TRACE(what);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole);
        file.close();
        EXPECT_EQ(ReadPictureFile(path).size(), image.size());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        try {
            ReadPictureFile(path);
            ADD_FAILURE() << "opened";
        } catch (const Failure& failure) {
            EXPECT_TRUE(failure.description().contains(QStringLiteral("不完整")))
                << failure.description().toStdString();
        }
    }
}

TEST(PhotoPicture, ReducedCopiesAverageTheirSource) {
    // A one-pixel checkerboard of black and white becomes grey, not black or white.
    QImage checker(64, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
    const PhotoPicture picture(checker);
    EXPECT_EQ(&picture.levelFor(1.0), &picture.image());
    EXPECT_EQ(&picture.levelFor(1.5), &picture.image());
    const QImage& half = picture.levelFor(0.5);
    EXPECT_EQ(half.size(), QSize(32, 16));
    const QImage& quarter = picture.levelFor(0.2);
    EXPECT_EQ(quarter.size(), QSize(16, 8));
    for (const QImage* level : {&half, &quarter})
        for (int y = 0; y < level->height(); ++y)
            for (int x = 0; x < level->width(); ++x)
                EXPECT_NEAR(qGray(level->pixel(x, y)), 128, 1);
}

} // namespace
