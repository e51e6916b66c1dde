/*
 * Turns a Qt image into a bitmap in memory and hands it to the JPEG encoder, which writes into a
 * sink. Saving to a path takes the same route with a file as the sink. A refusal comes back as
 * false with an empty error text, a failed sink as false with the text filled in, and only the
 * path version turns that text into an exception.
 */
#include "SavePictureAsJPEG.h"

#include "EncodeDIBToJPEG.h"
#include "Failure.h"
#include "JpegFile.h"
#include "JpegTables.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

namespace kavrel {

namespace {

// The picture as the encoder takes it: a copy of our own in blue-green-red byte order, rows
// bottom-up. QImage pads its rows to four bytes exactly as a device-independent bitmap does.
struct BitmapRows {
    QImage rows;
    jpeg::BitmapInfoHeader header{};
    std::span<const std::uint8_t> pixels;
};

std::optional<BitmapRows> bitmapRows(const QImage& picture) {
    BitmapRows bitmap;
    bitmap.rows = picture.convertToFormat(QImage::Format_BGR888);
    if (bitmap.rows.isNull()) {
        return std::nullopt;
    }
    const int width = bitmap.rows.width();
    const int height = bitmap.rows.height();
    const auto stride = static_cast<std::size_t>(bitmap.rows.bytesPerLine());
    // The header has no field for the stride, so it has to follow from the width: 5 pixels take 15
    // bytes, padded to 16.
    if (stride != jpeg::dibStride(width, 24)) {
        return std::nullopt;
    }
    // Bottom-up: image row r becomes stored row height - 1 - r.
    uchar* bits = bitmap.rows.bits();
    // With three rows, row 0 trades places with row 2 and the middle one stays.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(bits + stride * static_cast<std::size_t>(top),
                         bits + stride * static_cast<std::size_t>(top + 1),
                         bits + stride * static_cast<std::size_t>(bottom));
    }
    jpeg::BitmapInfoHeader& header = bitmap.header;
    header.size = sizeof header;
    header.width = width;
    // A positive height is what marks a device-independent bitmap as bottom-up.
    header.height = height;
    header.planes = 1;
    header.bitCount = 24;
    header.sizeImage = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));
    // The span points into the buffer that rows owns, so it is usable only while that image lives.
    // Moving the struct keeps the buffer where it is.
    bitmap.pixels = std::span<const std::uint8_t>(bits, stride * static_cast<std::size_t>(height));
    return bitmap;
}

} // namespace

bool EncodePicture(const QImage& picture, jpeg::ByteSink& sink, const jpeg::JfifOptions& jfif,
                   std::string* error) {
    if (picture.isNull() || (jfif.options & jpeg::QualityMask) > jpeg::MaxQuality) {
        return false;
    }
    const std::optional<BitmapRows> bitmap = bitmapRows(picture);
    if (!bitmap) {
        return false;
    }
    return jpeg::EncodeDIBToJPEG(&bitmap->header, bitmap->pixels, sink, jfif, error);
}

bool SavePictureAsJPEG(const QImage& picture, const QString& path, quint32 options) {
    if (path.isEmpty()) {
        return false;
    }
    jpeg::JpegFile file(QFileInfo(path).filesystemFilePath());
    std::string error;
    if (EncodePicture(picture, file, {options, 0}, &error)) {
        return true;
    }
    if (!error.empty()) {
        throw Failure(QStringLiteral("无法写入照片文件 %1：%2")
                          .arg(QDir::toNativeSeparators(path), QString::fromStdString(error)));
    }
    return false;
}

} // namespace kavrel
