#pragma once

#include "PhotoPicture.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <optional>

class QPainter;

namespace kavrel {

// Paints the part `target` (painter coordinates) of a picture shown at `displayed` size with its
// top-left corner at `origin`: a straight copy at the natural size, else drawn scaled from the
// reduced copy that PhotoPicture::levelFor picks, smoothly. The mapping from target to picture
// does not depend on which part is painted, so any two paintings of the same place agree pixel
// for pixel. This is how the views show a picture and how a photo shown at its pixel size is
// made, so the photo is what the operator saw.
void PaintPicture(QPainter& painter, const PhotoPicture& picture, QPointF origin, QSizeF displayed,
                  const QRect& target);

// Where the picture lies under the frame, as the view shows it, in view pixels: the picture's
// displayed size and its top-left corner relative to the frame's top-left corner. A frame shown
// at the photo's pixel size has one view pixel per photo pixel; a photo too large for the view
// is framed at a smaller scale, and viewPixelsPerPhotoPixel is that scale.
struct PhotoFraming {
    QSize pictureSize;
    QPoint picturePlace;
    double viewPixelsPerPhotoPixel = 1.0;
};

// The scale at which a frame for a photo of photoPixels is shown in a view with room for a frame
// of `room` view pixels: 1 when the photo fits (its frame is its pixel size on screen), else the
// largest scale at which it fits. 1 for an empty photo or room.
double FrameScaleFor(QSize photoPixels, QSizeF room);

// What a photo shows besides the picture: the colour where no picture is, the picture's own
// one-pixel outline where it falls inside (the editor's view draws one; the camera's still has
// none) and the one-pixel ring along the photo's four edges (the border of the box the photo is
// cut into), when the photo has one.
struct PhotoLook {
    QColor background = Qt::white;
    std::optional<QColor> pictureOutline;
    std::optional<QColor> ring;
};

// The photo: an image of exactly photoSize pixels (device pixel ratio 1) of the part of the
// picture under the frame.
//
// At one view pixel per photo pixel it is painted as the view paints (PaintPicture), with the
// ring and the outline drawn as the view's widgets draw them, so it equals the view's pixels
// under the frame exactly. A frame shown at a smaller scale gets its photo from the picture
// itself at full resolution: each photo pixel is the average of the picture's pixels it covers,
// fractions of a pixel weighted by their area (a box filter, so fine detail is averaged rather
// than skipped), or, where the photo has more pixels than the picture there, a smooth
// (bilinear) enlargement. A null image when photoSize is empty.
QImage RenderPhoto(const PhotoPicture& picture, const PhotoFraming& framing, QSize photoSize,
                   const PhotoLook& look);

// The photo of the part `crop` of an image (in the image's own pixels, which may run past it) at
// photoSize, with no view between: as RenderPhoto makes a photo at a smaller frame scale, each
// photo pixel the area average of the image's pixels it covers, or a smooth enlargement where
// the crop has fewer pixels than the photo; the look's background where the crop runs past the
// image, and its ring. A null image when photoSize or crop is empty.
QImage RenderCrop(const QImage& image, const QRectF& crop, QSize photoSize, const PhotoLook& look);

} // namespace kavrel
