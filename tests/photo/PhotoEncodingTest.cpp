// Encoding a photo for a profile: the same bytes as the built-in save, the file-size window's
// search and refusals, the density as an independent decoder (libjpeg) reads it, and the
// profile road's file handling.

#include "PhotoEncoding.h"
#include "PhotoSave.h"
#include "SavePictureAsJPEG.h"

#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <cerrno>
#include <cmath>

namespace kavrel {
namespace {

// A portrait-like picture: smooth shading with some texture (grain 0: none, as a plain
// backdrop photo), so that file sizes behave as a photograph's do.
QImage portrait(QSize size, int grainAmplitude = 18) {
    // A pure function of size and grain, with no random numbers, so repeated calls give the same
    // pixels and file sizes can be compared between encodings.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width(), v = double(y) / size.height();
            // A soft bump that is 1 at half the width and 45 % of the height. In the top left
            // corner the exponent is -(0.25 * 8 + 0.2025 * 5), about -3.01, which leaves about
            // 0.05.
            const double face =
                std::exp(-((u - 0.5) * (u - 0.5) * 8 + (v - 0.45) * (v - 0.45) * 5));
            const int grain = int(grainAmplitude * std::sin(x * 0.9) * std::cos(y * 1.3));
            // Grain pushes red up and green down, so the texture is in the colour as well as in
            // the brightness. At the centre with a grain of 10 the pixel is 240, 180, 85.
            image.setPixel(x, y,
                           qRgb(std::clamp(int(60 + 170 * face) + grain, 0, 255),
                                std::clamp(int(70 + 120 * face) - grain, 0, 255),
                                std::clamp(int(140 - 60 * face + grain / 2), 0, 255)));
        }
    }
    return image;
}

// This constructor copies the bytes, so the result does not depend on the vector afterwards.
QByteArray bytesOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What libjpeg reads from the file's header.
struct Header {
    // The unit starts at -1 because 0 is a real value, meaning no units; a header that was not
    // read cannot pass for one.
    int width = 0, height = 0, components = 0;
    int densityUnit = -1, xDensity = 0, yDensity = 0;
    int lumaSampling = 0;
};

Header readHeader(const std::vector<std::uint8_t>& bytes) {
    // The error manager has to be in place before the decompressor is created, since creating it
    // can already report errors.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // libjpeg reads straight from this memory without copying it, so the vector must live until
    // the decompressor is destroyed.
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    Header header;
    // Reading stops after the header and no pixels are decoded. TRUE makes a file without an image
    // an error.
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        // The order follows the fields of Header. The two sampling factors of the first component
        // become one number, horizontal times ten plus vertical: 2 x 2 gives 22 and 1 x 1 gives
        // 11.
        header = {int(info.image_width),
                  int(info.image_height),
                  info.num_components,
                  info.density_unit,
                  info.X_density,
                  info.Y_density,
                  info.comp_info[0].h_samp_factor * 10 + info.comp_info[0].v_samp_factor};
    }
    jpeg_destroy_decompress(&info);
    return header;
}

// Only the name and the size are set; the tests below rely on the defaults for the rest, such as
// quality 50, no density and 2 x 2 luma sampling.
PhotoProfile profile(QSize pixels) {
    PhotoProfile made;
    made.name = QStringLiteral("测试");
    made.pixels = pixels;
    return made;
}

// Drops the window from a copy of the profile so that the given quality is used as it is. A
// refusal would make std::get throw and fail the test.
std::size_t encodedSize(const QImage& photo, const PhotoProfile& at, int quality) {
    PhotoProfile fixed = at;
    fixed.fileSize.reset();
    fixed.quality = quality;
    return std::get<EncodedPhoto>(EncodeForProfile(photo, fixed)).bytes.size();
}

TEST(EncodeForProfile, TheBuiltInOptionsGiveTheBytesOfTheSpecifiedSave) {
    const QImage photo = portrait({150, 210});
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("photo.jpg"));
    // The older save writes a real file, and the profile encoding of the same picture must match
    // it byte for byte, header included.
    ASSERT_TRUE(SavePictureAsJPEG(photo, path, 0x332));
    PhotoProfile builtIn = profile({150, 210});
    const auto encoded = std::get<EncodedPhoto>(EncodeForProfile(photo, builtIn));
    EXPECT_EQ(encoded.quality, 50);
    EXPECT_EQ(bytesOf(encoded.bytes), fileBytes(path));
    const Header header = readHeader(encoded.bytes);
    EXPECT_EQ(header.densityUnit, 0); // no units: the header the windows have always written
    EXPECT_EQ(header.lumaSampling, 22);
}

TEST(EncodeForProfile, DensityAndChromaAreWhatTheProfileSays) {
    PhotoProfile at = profile({413, 579});
    at.dotsPerInch = 300;
    at.chroma = ChromaSampling::Full;
    const auto encoded = std::get<EncodedPhoto>(EncodeForProfile(portrait(at.pixels), at));
    const Header header = readHeader(encoded.bytes);
    EXPECT_EQ(header.width, 413);
    EXPECT_EQ(header.height, 579);
    EXPECT_EQ(header.components, 3);
    // Unit 1 means dots per inch in the JFIF header.
    EXPECT_EQ(header.densityUnit, 1);
    EXPECT_EQ(header.xDensity, 300);
    EXPECT_EQ(header.yDensity, 300);
    EXPECT_EQ(header.lumaSampling, 11);
}

TEST(EncodeForProfile, AWindowTakesTheHighestQualityWhoseFileFits) {
    const QImage photo = portrait({413, 579});
    struct Case {
        int minKB, maxKB;
    };
    // The limits count in units of 1024 bytes, so 20 to 50 means 20480 to 51200 bytes. The cases
    // include a window without a lower limit and one wide enough to leave the upper limit far
    // away.
    for (const Case c : {Case{20, 50}, Case{10, 30}, Case{0, 25}, Case{5, 1000}}) {
        PhotoProfile at = profile(photo.size());
        at.fileSize = FileSizeWindow{c.minKB, c.maxKB};
        const auto encoded = std::get<EncodedPhoto>(EncodeForProfile(photo, at));
        const std::size_t size = encoded.bytes.size();
        EXPECT_GE(size, std::size_t(c.minKB) * 1024) << c.maxKB;
        EXPECT_LE(size, std::size_t(c.maxKB) * 1024) << c.maxKB;
        // Exactly that quality's file, and one step up is too large.
        EXPECT_EQ(size, encodedSize(photo, at, encoded.quality)) << c.maxKB;
        // At 100 there is no higher quality to compare with. Below it, the next step has to break
        // the upper limit, or the search stopped too early.
        if (encoded.quality < 100) {
            EXPECT_GT(encodedSize(photo, at, encoded.quality + 1), std::size_t(c.maxKB) * 1024);
        }
    }
}

TEST(EncodeForProfile, AWindowThatCannotBeMetSaysWhichLimitAndWhatWouldMeetIt) {
    // A 150 x 210 photo of smooth shading stays far below 20 KB even at the highest quality.
    PhotoProfile small = profile({150, 210});
    // The profile keeps its default 2 x 2 sampling, so full chroma is still open as a way to a
    // larger file, and the message must offer it along with more pixels.
    small.fileSize = FileSizeWindow{20, 50};
    const auto tooSmall = EncodeForProfile(portrait(small.pixels, 0), small);
    // A refusal comes back as a text in the variant, not as an exception.
    ASSERT_TRUE(std::holds_alternative<QString>(tooSmall));
    const QString minimum = std::get<QString>(tooSmall);
    EXPECT_TRUE(minimum.contains(QStringLiteral("下限 20 KB"))) << minimum.toStdString();
    EXPECT_TRUE(minimum.contains(QStringLiteral("更大的像素尺寸")));
    EXPECT_TRUE(minimum.contains(QStringLiteral("4:4:4")));

    // A large photo cannot get under 1 KB at any quality.
    PhotoProfile large = profile({1200, 1600});
    // Full chroma here leaves coarser chroma as a way to shrink the file; the message has to name
    // it.
    large.chroma = ChromaSampling::Full;
    large.fileSize = FileSizeWindow{0, 1};
    const auto tooLarge = EncodeForProfile(portrait(large.pixels), large);
    ASSERT_TRUE(std::holds_alternative<QString>(tooLarge));
    const QString maximum = std::get<QString>(tooLarge);
    EXPECT_TRUE(maximum.contains(QStringLiteral("上限 1 KB"))) << maximum.toStdString();
    EXPECT_TRUE(maximum.contains(QStringLiteral("更小的像素尺寸")));
    EXPECT_TRUE(maximum.contains(QStringLiteral("4:2:0")));
}

TEST(SaveRenderedPhoto, ARefusedWindowTouchesNoFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Student.jpg"));
    {
        // The inner block closes the file, so its bytes are on disk before the save starts.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous photo");
    }
    PhotoProfile small = profile({150, 210});
    small.fileSize = FileSizeWindow{20, 50};
    // Asks for the old file to be deleted first, the harder case: the refusal must come before
    // that deletion.
    const auto saved = SaveRenderedPhoto(portrait(small.pixels, 0), small, path, true);
    EXPECT_TRUE(std::holds_alternative<QString>(saved));
    EXPECT_EQ(fileBytes(path), QByteArray("previous photo"));
    // Hidden files are counted too, so a leftover temporary file with a leading dot would show.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(SaveRenderedPhoto, ReplacesTheOldFileWithTheEncodedBytes) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Student.jpg"));
    // Both ways of replacing must end with the same result. Opening for writing empties the file,
    // so the second pass also starts from the old content.
    for (const bool deleteFirst : {true, false}) {
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("previous photo");
        }
        PhotoProfile at = profile({295, 413});
        at.dotsPerInch = 300;
        const auto saved = SaveRenderedPhoto(portrait(at.pixels), at, path, deleteFirst);
        ASSERT_TRUE(std::holds_alternative<EncodedPhoto>(saved));
        EXPECT_EQ(fileBytes(path), bytesOf(std::get<EncodedPhoto>(saved).bytes));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Student.jpg")});
    }
    // A folder that is not there: the failure names the photo and the system's reason.
    const QString missing = folder.filePath(QStringLiteral("gone/Student.jpg"));
    // Trouble with the file is thrown as a Failure, unlike a window that cannot be met, which is
    // returned as a text.
    try {
        SaveRenderedPhoto(portrait({295, 413}), profile({295, 413}), missing, true);
        ADD_FAILURE() << "the save did not fail";
    } catch (const Failure& failure) {
        // The message shows the path with the separators of the platform, so the expected text is
        // converted in the same way.
        EXPECT_TRUE(failure.description().contains(QDir::toNativeSeparators(missing)));
        EXPECT_TRUE(failure.description().contains(SystemReason(ENOENT)))
            << failure.description().toStdString();
    }
}

} // namespace
} // namespace kavrel
