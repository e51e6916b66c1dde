#pragma once

// The top of the head (the crown: hair, or a cap) above a face whose landmarks were found, from
// the picture's own pixels. Along the face's upright axis, rows of a narrow strip are compared
// with the background beside and above the head; going up from the forehead, the crown is where
// the strip turns into background and stays so. A picture whose head runs past its top edge, or
// whose background is too like the hair, gives no crown: the caller falls back to a ratio.

#include <QImage>
#include <QPointF>

#include <optional>

namespace kavrel::face {

struct FaceOutline {
    QPointF leftEye; // eye centres, in the image's pixels
    QPointF rightEye;
    QPointF chin;
    double browY = 0.0;     // middle of the brows
    double faceWidth = 0.0; // jaw side to jaw side
};

// The crown's height in `image` pixels, or none when the picture does not show it.
std::optional<double> FindCrown(const QImage& image, const FaceOutline& face);

} // namespace kavrel::face
