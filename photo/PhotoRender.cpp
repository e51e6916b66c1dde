/*
 * Turns a picture and its framing into finished photo pixels, and paints the picture at whatever
 * size a view shows it. RenderPhoto works from a placement in view pixels and RenderCrop from a
 * rectangle in the image's own pixels. Both average source areas when the picture shrinks and let
 * QPainter interpolate when it is enlarged. In either case the background comes first, the picture
 * next and the ring last, so the ring covers whatever reached the edge. PaintPicture is also
 * RenderPhoto's way of drawing when one view pixel equals one photo pixel, which keeps the result
 * in step with what the view paints.
 */
#include "PhotoRender.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrel {

void PaintPicture(QPainter& painter, const PhotoPicture& picture, QPointF origin, QSizeF displayed,
                  const QRect& target) {
    // An empty displayed size would otherwise become a divisor below.
    if (target.isEmpty() || displayed.isEmpty())
        return;
    // At exactly the picture's own size pixels are copied one to one, with no resampling to soften
    // them. The corner is rounded because the source rectangle is in whole pixels.
    if (displayed == QSizeF(picture.size())) {
        const QPointF corner = target.topLeft() - origin;
        painter.drawImage(target.topLeft(), picture.image(),
                          QRect(corner.toPoint(), target.size()));
        return;
    }
    const double scale = std::min(displayed.width() / picture.size().width(),
                                  displayed.height() / picture.size().height());
    const QImage& level = picture.levelFor(scale);
    // Level pixels per display pixel, which turn the target into level coordinates. A picture 4000
    // wide shown 800 wide has scale 0.2; drawn from a quarter copy 1000 wide, sx is 1.25, so a
    // target 100 wide reads 125 level pixels.
    const double sx = double(level.width()) / displayed.width();
    const double sy = double(level.height()) / displayed.height();
    const QRectF source((target.x() - origin.x()) * sx, (target.y() - origin.y()) * sy,
                        target.width() * sx, target.height() * sy);
    // The hint stays set on the caller's painter after the return.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target), level, source);
}

// Never above 1, so a small photo is not enlarged to fill the room. A 150 x 210 photo in a room of
// 300 x 105 gives min(1, 2, 0.5) = 0.5. Empty sizes give 1.
double FrameScaleFor(QSize photoPixels, QSizeF room) {
    if (photoPixels.isEmpty() || room.isEmpty())
        return 1.0;
    return std::min(
        {1.0, room.width() / photoPixels.width(), room.height() / photoPixels.height()});
}

namespace {

// The source pixels that one photo pixel covers along one axis, with their weights (the length
// of each overlap); what lies outside the picture counts as background.
struct Taps {
    int first = 0;
    int count = 0;
    int weightsAt = 0;
    float background = 0.0f;
};

// The weights of all photo pixels lie end to end in one vector; a pixel's own run starts at its
// weightsAt and is count long. weightsAt is an index, not a pointer, because the vector
// reallocates as it grows.
struct AxisTaps {
    std::vector<Taps> taps;
    std::vector<float> weights;
};

// Photo pixel i covers source [start + i * step, start + (i + 1) * step), step >= 1; weights
// are normalised so that each photo pixel's weights (background included) sum to one.
AxisTaps axisTaps(int photoLength, double start, double step, int sourceLength) {
    // With start 0 and step 2.5, photo pixel 0 covers [0, 2.5) and gets weights 0.4, 0.4, 0.2;
    // pixel 1 covers [2.5, 5), starts at source pixel 2 and gets 0.2, 0.4, 0.4. With start -1 and
    // step 2, pixel 0 has one weight of 0.5 and a background of 0.5.
    AxisTaps axis;
    axis.taps.resize(std::size_t(photoLength));
    for (int i = 0; i < photoLength; ++i) {
        const double from = start + i * step;
        const double to = from + step;
        Taps& taps = axis.taps[std::size_t(i)];
        // For a photo pixel wholly outside the source the loop below does not run: count stays 0
        // and the background share becomes 1.
        const int first = std::max(0, int(std::floor(from)));
        const int last = std::min(sourceLength, int(std::ceil(to))); // exclusive
        taps.first = first;
        taps.weightsAt = int(axis.weights.size());
        double inside = 0.0;
        for (int s = first; s < last; ++s) {
            const double overlap = std::min(to, double(s + 1)) - std::max(from, double(s));
            if (overlap <= 0.0) {
                // Entries without overlap store no weight, so first must move past the leading
                // ones to keep weight k matched with source pixel first + k.
                if (taps.count == 0)
                    ++taps.first;
                continue;
            }
            axis.weights.push_back(float(overlap / step));
            ++taps.count;
            inside += overlap;
        }
        // Rounding can make the overlaps sum to slightly more than step; the share must not turn
        // negative.
        taps.background = float(std::max(0.0, (step - inside) / step));
    }
    return axis;
}

// Averages the source over each photo pixel's area. The source is 32-bit (RGB32 or
// premultiplied ARGB32); the background stands for what lies outside the picture, and a picture
// with transparency is laid over it.
QImage areaAverage(const QImage& source, QSize photoSize, double startX, double startY,
                   double stepX, double stepY, QColor background) {
    const int width = photoSize.width();
    const int height = photoSize.height();
    const AxisTaps columns = axisTaps(width, startX, stepX, source.width());
    const AxisTaps rows = axisTaps(height, startY, stepY, source.height());
    // Blue, green, red, alpha: the order in which the loops below read a source pixel's four
    // bytes.
    const float backgroundPixel[4] = {float(background.blue()), float(background.green()),
                                      float(background.red()), 255.0f};

    QImage photo(photoSize, QImage::Format_RGB32);
    if (photo.isNull())
        return photo;
    std::vector<float> line(std::size_t(width) * 4);
    std::vector<float> sum(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        const Taps& rowTaps = rows.taps[std::size_t(y)];
        // The share of this photo row above or below the picture is pure background. The column
        // shares are added per source row below, so row and column weights together still sum to
        // one.
        for (int c = 0; c < width * 4; ++c)
            sum[std::size_t(c)] = backgroundPixel[c % 4] * rowTaps.background;
        for (int r = 0; r < rowTaps.count; ++r) {
            const float rowWeight = rows.weights[std::size_t(rowTaps.weightsAt + r)];
            const uchar* bytes = source.constScanLine(rowTaps.first + r);
            for (int x = 0; x < width; ++x) {
                const Taps& taps = columns.taps[std::size_t(x)];
                float b = backgroundPixel[0] * taps.background;
                float g = backgroundPixel[1] * taps.background;
                float red = backgroundPixel[2] * taps.background;
                float a = backgroundPixel[3] * taps.background;
                const float* weight = columns.weights.data() + taps.weightsAt;
                const uchar* pixel = bytes + std::size_t(taps.first) * 4;
                for (int i = 0; i < taps.count; ++i, pixel += 4) {
                    b += weight[i] * pixel[0];
                    g += weight[i] * pixel[1];
                    red += weight[i] * pixel[2];
                    a += weight[i] * pixel[3];
                }
                float* out = sum.data() + std::size_t(x) * 4;
                out[0] += rowWeight * b;
                out[1] += rowWeight * g;
                out[2] += rowWeight * red;
                out[3] += rowWeight * a;
            }
        }
        auto* out = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float* px = sum.data() + std::size_t(x) * 4;
            // Premultiplied colour laid over the background; opaque pixels have a = 255.
            const float uncovered = 1.0f - px[3] / 255.0f;
            const auto channel = [&](int c) {
                // Rounds to nearest, since int() truncates after the added half. With an averaged
                // alpha of 127.5, uncovered is 0.5 and half the background is added to the colour,
                // which premultiplication has already scaled by its alpha.
                const float value = px[c] + uncovered * backgroundPixel[c];
                return int(std::clamp(value + 0.5f, 0.0f, 255.0f));
            };
            out[x] = qRgb(channel(2), channel(1), channel(0));
        }
    }
    return photo;
}

// The reduced copy to average from: each photo pixel keeps at least two of its pixels across.
const QImage& averagingLevel(const PhotoPicture& picture, double sourcePerPhoto) {
    // Halves while the next copy would still leave two pixels: 10 source pixels per photo pixel go
    // to 0.5 (5 left), then 0.25 (2.5 left), while 3.9 stays at full size. The lower bound is the
    // smallest copy, 1/4 with three levels. The returned reference lives inside the picture.
    double scale = 1.0;
    while (sourcePerPhoto * scale >= 4.0 && scale > 1.0 / (1 << (PhotoPicture::LevelCount - 1)))
        scale /= 2.0;
    // levelFor picks the smallest copy with at least one pixel per display pixel at `scale`.
    return picture.levelFor(scale);
}

// drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height, so
// the rectangle is shrunk to keep the line inside: 150 x 210 touches columns 0 to 149.
void drawOutline(QPainter& painter, const QRect& rect, const QColor& colour) {
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

// A 32-bit image that areaAverage reads as it is.
QImage averagingFormat(const QImage& image) {
    // Colours must be premultiplied before averaging, or fully transparent pixels would tint their
    // neighbours with their hidden colour.
    if (image.format() == QImage::Format_RGB32 ||
        image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace

QImage RenderCrop(const QImage& image, const QRectF& crop, QSize photoSize, const PhotoLook& look) {
    if (photoSize.isEmpty() || crop.isEmpty() || image.isNull())
        return QImage();
    // Source pixels per photo pixel: a crop 600 x 840 for a 150 x 210 photo gives 4 on both axes.
    const double stepX = crop.width() / photoSize.width();
    const double stepY = crop.height() / photoSize.height();
    QImage photo;
    // axisTaps needs a step of at least 1 on both axes, so enlarging along even one of them sends
    // the whole crop to QPainter.
    if (std::min(stepX, stepY) >= 1.0) {
        photo = areaAverage(averagingFormat(image), photoSize, crop.x(), crop.y(), stepX, stepY,
                            look.background);
    } else {
        photo = QImage(photoSize, QImage::Format_RGB32);
        if (photo.isNull())
            return photo;
        photo.fill(look.background);
        QPainter painter(&photo);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image's rectangle in photo pixels; the part of the crop past it stays background.
        const QRectF placed((-crop.x()) / stepX, (-crop.y()) / stepY, image.width() / stepX,
                            image.height() / stepY);
        painter.drawImage(placed, image);
    }
    if (photo.isNull())
        return photo;
    if (look.ring) {
        QPainter painter(&photo);
        drawOutline(painter, QRect(QPoint(0, 0), photoSize), *look.ring);
    }
    photo.setDevicePixelRatio(1.0);
    return photo;
}

QImage RenderPhoto(const PhotoPicture& picture, const PhotoFraming& framing, QSize photoSize,
                   const PhotoLook& look) {
    if (photoSize.isEmpty())
        return QImage();
    const double scale = framing.viewPixelsPerPhotoPixel;
    const QRect whole(QPoint(0, 0), photoSize);
    // The outermost pixels are kept free of the picture and its outline only when a ring will be
    // drawn there.
    const QRect inner = look.ring ? whole.adjusted(1, 1, -1, -1) : whole;

    QImage photo;
    // The picture's place and size in photo pixels.
    QRect pictureRect;
    // An empty picture size also comes here, whatever the scale, because the other branch divides
    // by it; the photo is then plain background, plus any ring.
    if (scale == 1.0 || framing.pictureSize.isEmpty()) {
        photo = QImage(photoSize, QImage::Format_RGB32);
        if (photo.isNull())
            return photo;
        photo.fill(look.background);
        pictureRect = QRect(framing.picturePlace, framing.pictureSize);
        const QRect visible = inner & pictureRect;
        if (!visible.isEmpty() && !framing.pictureSize.isEmpty()) {
            // As the view's image widget paints inside its box: its own coordinates, clipped
            // to the part that shows.
            QPainter painter(&photo);
            painter.setClipRect(visible);
            painter.translate(framing.picturePlace);
            const QRect target = visible.translated(-framing.picturePlace);
            PaintPicture(painter, picture, QPointF(0.0, 0.0), QSizeF(framing.pictureSize), target);
            if (look.pictureOutline)
                drawOutline(painter, QRect(QPoint(0, 0), framing.pictureSize),
                            *look.pictureOutline);
        }
    } else {
        // From view pixels to photo pixels: at a scale of 0.5, a picture 300 wide placed at x = 10
        // becomes 600 wide at x = 20.
        const QSizeF displayed = QSizeF(framing.pictureSize) / scale;
        const QPointF origin = QPointF(framing.picturePlace) / scale;
        const double perPhoto = std::min(picture.size().width() / displayed.width(),
                                         picture.size().height() / displayed.height());
        if (perPhoto >= 1.0) {
            const QImage& level = averagingLevel(picture, perPhoto);
            const double stepX = level.width() / displayed.width();
            const double stepY = level.height() / displayed.height();
            // The start is the photo's top left corner in level pixels. With a level 1200 wide
            // shown 600 wide at x = 20, the step is 2 and the start -40, so photo pixels 0 to 19
            // are background and pixel 20 reads the level's first two columns. The level is passed
            // unconverted, which relies on PhotoPicture holding a 32-bit format that areaAverage
            // can read.
            photo = areaAverage(level, photoSize, -origin.x() * stepX, -origin.y() * stepY, stepX,
                                stepY, look.background);
        } else {
            photo = QImage(photoSize, QImage::Format_RGB32);
            if (!photo.isNull()) {
                photo.fill(look.background);
                QPainter painter(&photo);
                // Rounded outwards, so photo pixels that the picture's fractional edges only
                // partly cover are painted too.
                const QRect target = inner & QRectF(origin, displayed).toAlignedRect();
                painter.setClipRect(target);
                PaintPicture(painter, picture, origin, displayed, target);
            }
        }
        if (photo.isNull())
            return photo;
        pictureRect = QRectF(origin, displayed).toRect();
        if (look.pictureOutline) {
            QPainter painter(&photo);
            // Unlike the first branch, the outline is drawn in the photo's own coordinates, so
            // clipping to inner is enough to keep it off the ring.
            painter.setClipRect(inner);
            drawOutline(painter, pictureRect, *look.pictureOutline);
        }
    }
    if (look.ring) {
        QPainter painter(&photo);
        drawOutline(painter, whole, *look.ring);
    }
    photo.setDevicePixelRatio(1.0);
    return photo;
}

} // namespace kavrel
