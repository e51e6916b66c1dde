#pragma once

#include "FaceDetection.h"

namespace kavrel::face {

// The head of a detected face along the photo's vertical: crown (top of the hair) to chin, the
// eye line and the middle across, in picture pixels.
//
// Eye line and chin are the landmarks' when they were found. Without them the box stands in:
// it runs from the brows to the chin, with the eyes at EyeLineInBox of its height; its size
// comes in the steps of the detector's image pyramid (a fifth apart), so the landmarks give the
// steadier head. The crown is the one the detector found in the picture above the landmarks;
// where it found none (the head runs past the picture's top, or the hair is too like what is
// behind it) it is put CrownOverChin times the eye-to-chin distance above the eyes, the middle
// of the hand-marked test faces (1.13 to 1.21; heads in general range from about 0.8 to 1.3).
struct HeadEstimate {
    double crownY = 0.0;
    double eyeY = 0.0;
    double chinY = 0.0;
    double centreX = 0.0;
    bool crownMeasured = false; // found in the picture, not put at CrownOverChin

    double height() const { return chinY - crownY; }
    // Where the eye line sits in the head, from the crown, as a share of the head's height.
    static double eyeShare();

    static constexpr double CrownOverChin = 1.17;
    static constexpr double EyeLineInBox = 0.27; // from the box top, of its height
};

HeadEstimate EstimateHead(const DetectedFace& face);

} // namespace kavrel::face
