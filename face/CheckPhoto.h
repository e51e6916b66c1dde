#pragma once

// The checks a photo goes through before it is written, as plain functions on the photo's
// pixels. The window shows every failure in one message and lets the operator save anyway:
//
//   PhotoCheckReport report = CheckPhoto(photo, profile, *SharedFaceDetector());
//   if (!report.passed()) ask with report.summary(): 仍然保存 / 返回
//
// With every check of the profile off (the built-in profile) nothing is measured or detected.

#include "FaceDetection.h"
#include "FaceProfile.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace kavrel::face {

class FaceDetector;

enum class PhotoProblem {
    NoFace,
    SeveralFaces,
    HeadTooSmall,
    HeadTooLarge,
    OffCentre,
    TooDark,
    TooBright,
    LowContrast,
    Blurred,
    UnevenBackground,
};

struct PhotoFinding {
    PhotoProblem problem;
    double measured = 0.0;
    double limit = 0.0;
    QString message;
};

// Everything the checks look at. The face figures are those of the face that auto-frame would
// choose, and are missing without a face.
struct PhotoMeasures {
    int faceCount = 0;
    std::optional<double> headShare;     // head height over photo height
    std::optional<double> centreOffset;  // head middle off the photo's middle, share of its width
    std::optional<double> faceLuminance; // mean
    std::optional<double> faceContrast;  // standard deviation over mean
    // Variance of the Laplacian of the face brought to a fixed width, per 100 of its luminance
    // variance: a blur lowers it, a darker or flatter face does not.
    std::optional<double> sharpness;
    double backgroundVariation = 0.0; // standard deviation of the strips' luminance
};

struct PhotoCheckReport {
    PhotoMeasures measures;
    std::vector<PhotoFinding> failures; // in the order of PhotoProblem

    bool passed() const { return failures.empty(); }
    bool failed(PhotoProblem problem) const;
    // Every failure, one per line.
    QString summary() const;
};

// The figures, given the faces found in the photo itself.
PhotoMeasures MeasurePhoto(const QImage& photo, const FaceDetection& facesInPhoto);

// The checks that are on in `profile`, given the faces found in the photo itself.
PhotoCheckReport CheckPhoto(const QImage& photo, const FaceDetection& facesInPhoto,
                            const FaceProfile& profile);

// The same, detecting the faces with `detector` first (only when a check is on).
PhotoCheckReport CheckPhoto(const QImage& photo, const FaceProfile& profile,
                            const FaceDetector& detector);

// A failed figure and its limit as a message shows them: the limit with `decimals`, the figure
// with as many more decimals (up to two) as it takes to read beyond the limit, on the side it
// failed (above: it is too large), rounded towards that side at the last one; never "72%, 应不大于
// 72%". Both scaled first (100 for per cent).
struct FailedFigures {
    QString measured;
    QString limit;
};
FailedFigures ShowFailed(double measured, double limit, bool above, int decimals = 0,
                         double scale = 1.0);

} // namespace kavrel::face
