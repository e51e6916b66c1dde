#pragma once

#include <QImage>
#include <QString>

#include <array>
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

// The largest decoded picture accepted, in megabytes of 32-bit pixels (about 256 megapixels).
inline constexpr int PictureAllocationLimitMB = 1024;

} // namespace kavrel
