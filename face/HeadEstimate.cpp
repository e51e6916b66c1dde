/*
 * Builds a head from a detected face, replacing each missing landmark on its own, so landmark and
 * box values can mix.
 */
#include "HeadEstimate.h"

namespace kavrel::face {

// With the built-in ratio, 1.17 / 2.17, about 0.54.
double HeadEstimate::eyeShare() {
    return CrownOverChin / (CrownOverChin + 1.0);
}

HeadEstimate EstimateHead(const DetectedFace& face) {
    HeadEstimate head;
    const QRectF& box = face.box;
    head.chinY = face.chin ? face.chin->y() : box.bottom();
    if (face.eyes) {
        head.eyeY = face.eyes->middle().y();
        head.centreX = face.eyes->middle().x();
    } else {
        head.eyeY = box.top() + HeadEstimate::EyeLineInBox * box.height();
        head.centreX = box.center().x();
    }
    // Needs eyeY and chinY set first: eyes at 200 and chin at 300 put it at 83; it may fall below
    // zero, above the picture.
    head.crownY = face.crownY ? *face.crownY
                              : head.eyeY - HeadEstimate::CrownOverChin * (head.chinY - head.eyeY);
    head.crownMeasured = face.crownY.has_value();
    return head;
}

} // namespace kavrel::face
