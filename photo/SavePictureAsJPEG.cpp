#include "SavePictureAsJPEG.h"

#include "EncodeDIBToJPEG.h"
#include "Failure.h"
#include "JpegTables.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <span>
#include <string>

namespace kavrel {

bool SavePictureAsJPEG(const QImage& picture, const QString& path, quint32 options) {
    if (picture.isNull() || path.isEmpty()) {
        return false;
    }
    if ((options & jpeg::QualityMask) > jpeg::MaxQuality) {
        return false;
    }

    // A copy of our own in blue-green-red byte order; QImage pads its rows to four bytes
    // exactly as a device-independent bitmap does.
    QImage rows = picture.convertToFormat(QImage::Format_BGR888);
    if (rows.isNull()) {
        return false;
    }
    const int width = rows.width();
    const int height = rows.height();
    const auto stride = static_cast<std::size_t>(rows.bytesPerLine());
    if (stride != jpeg::dibStride(width, 24)) {
        return false;
    }
    // Bottom-up: image row r becomes stored row height - 1 - r.
    uchar* bits = rows.bits();
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(bits + stride * static_cast<std::size_t>(top),
                         bits + stride * static_cast<std::size_t>(top + 1),
                         bits + stride * static_cast<std::size_t>(bottom));
    }

    jpeg::BitmapInfoHeader header{};
    header.size = sizeof header;
    header.width = width;
    header.height = height;
    header.planes = 1;
    header.bitCount = 24;
    header.sizeImage = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));

    const std::span<const std::uint8_t> pixels(bits, stride * static_cast<std::size_t>(height));
    std::string error;
    if (jpeg::EncodeDIBToJPEG(&header, pixels, QFileInfo(path).filesystemFilePath(), options,
                              &error)) {
        return true;
    }
    if (!error.empty()) {
        throw Failure(QStringLiteral("无法写入照片文件 %1：%2")
                          .arg(QDir::toNativeSeparators(path), QString::fromStdString(error)));
    }
    return false;
}

} // namespace kavrel
