#pragma once

#include "FaceDetection.h"

namespace kavrel::face {

// The head of a detected face along the photo's vertical: crown (top of the hair) to chin, the
// eye line and the middle across, in picture pixels.
//
// Eye line and chin are the landmarks' when they were found. Without them the box stands in:
// it runs from the brows to the chin, with the eyes at EyeLineInBox of its height; its size
// comes in the steps of the detector's image pyramid (a fifth apart), so the landmarks give the
// steadier head. The crown is not seen: an adult's eyes sit near the middle of the head, a
// little below it with hair, so the crown lies CrownOverChin times the eye-to-chin distance
// above the eyes (measured on the test portraits: 1.18 with full hair, about 1.0 under a cap).
struct HeadEstimate {
    double crownY = 0.0;
    double eyeY = 0.0;
    double chinY = 0.0;
    double centreX = 0.0;

    double height() const { return chinY - crownY; }
    // Where the eye line sits in the head, from the crown, as a share of the head's height.
    static double eyeShare();

    static constexpr double CrownOverChin = 1.1;
    static constexpr double EyeLineInBox = 0.27; // from the box top, of its height
};

HeadEstimate EstimateHead(const DetectedFace& face);

} // namespace kavrel::face
