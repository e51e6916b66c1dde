#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace kavrel {

// An opened picture, ready for fast display at any zoom: the decoded image plus copies reduced
// to a half and a quarter, so that a view showing it at a fifth of its size still averages
// every source pixel instead of skipping most of them. Immutable once built; views share it.
class PhotoPicture {
public:
    // The image is converted to a 32-bit format that QPainter draws without conversion.
    explicit PhotoPicture(QImage image);

    const QImage& image() const { return m_levels[0]; }
    QSize size() const { return m_levels[0].size(); }

    // The copy to draw from when one source pixel becomes `scale` display pixels: the smallest
    // one that still has at least one pixel per display pixel.
    const QImage& levelFor(double scale) const;

    static constexpr int LevelCount = 3;

private:
    std::array<QImage, LevelCount> m_levels;
};

using SharedPhotoPicture = std::shared_ptr<const PhotoPicture>;

// Decodes a picture file (BMP, GIF, JPEG and whatever else the image plug-ins read), upright as
// its EXIF orientation asks and up to the size limit below. Throws Failure naming the file and
// the reason when it cannot be read: it is no regular file (a FIFO, device, socket or folder is
// never opened), it is shorter than its own headers and data say (a BMP, GIF, PNG or JPEG cut
// short, which the decoder would complete with grey or noise, a JPEG's data ending before its
// last block even when an end marker closes it), or it does not decode (the decoder's message).
QImage ReadPictureFile(const QString& path);

// How the failure of a picture that cannot be read begins, the reason following it:
// "无法读取图片文件 <path>：".
QString UnreadablePicturePrefix(const QString& path);

// How much of a picture a reading decodes: a scale in eighths (the scales M/8, M = 1..8, that
// libjpeg's decoder offers; only a JPEG is decoded smaller, any other picture whole) or a part of
// the upright picture in its full-scale pixels (empty: all of it), which is read at full scale.
struct PictureDecode {
    int eighths = 8;
    QRect part;
};

// A picture read in part or at a reduced scale.
struct PartialPicture {
    QImage image;   // upright
    QSize fullSize; // the whole upright picture at full scale
    QRect part;     // what image shows, in fullSize's pixels
};

// ReadPictureFile with the same checks and messages, decoding only what `decode` asks for once
// it is told the picture's full upright size and whether it can be decoded at a reduced scale.
// A part reaching past the picture is cut to it.
PartialPicture
ReadPictureFile(const QString& path,
                const std::function<PictureDecode(QSize fullSize, bool scalable)>& decode);

// The largest decoded picture accepted, in megabytes of 32-bit pixels (about 256 megapixels).
inline constexpr int PictureAllocationLimitMB = 1024;

} // namespace kavrel
