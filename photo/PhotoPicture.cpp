#include "PhotoPicture.h"

#include "Failure.h"

#include <QDir>
#include <QImageReader>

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

QImage ReadPictureFile(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(PictureAllocationLimitMB);
    QImage image = reader.read();
    if (image.isNull())
        throw Failure(QStringLiteral("无法读取图片文件 %1：%2")
                          .arg(QDir::toNativeSeparators(path), reader.errorString()));
    return image;
}

} // namespace kavrel
