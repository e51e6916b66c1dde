#pragma once

#include <QString>

// The face part of an output profile: where auto-frame puts the head, and which checks a photo
// must pass before it is written. Output profiles carry one FaceProfile each; the built-in
// profile's has every check off, so that its save is the plain one.

namespace kavrel::face {

// Where the head goes in the photo, as shares of the photo's height. Auto-frame aims at the
// middle of each range; the guides and the head-size check use the whole range.
struct FramingTargets {
    double headMin = 0.60; // crown to chin
    double headMax = 0.70;
    double eyeMin = 0.40; // eye line, from the top
    double eyeMax = 0.50;

    double head() const { return (headMin + headMax) / 2.0; }
    double eye() const { return (eyeMin + eyeMax) / 2.0; }
    bool operator==(const FramingTargets&) const = default;
};

// The checks run on a photo before it is saved. Each has its switch and its threshold;
// luminance is the photo's grey value, 0..255. The thresholds were calibrated on the test
// portraits and the cases derived from them (tests/face/PhotoChecksTest.cpp): each sits between
// the worst good photo and the mildest bad one.
struct PhotoChecks {
    bool faceCount = false; // exactly one face

    bool headSize = false; // head within the targets' range, widened by the tolerance
    double headTolerance = 0.02;

    bool centring = false; // face centre off the photo's middle by at most this share of its width
    double centringTolerance = 0.05;

    bool exposure = false; // mean luminance of the face
    double minFaceLuminance = 90.0;
    double maxFaceLuminance = 180.0;

    bool contrast = false; // spread of the face's luminance over its mean
    double minFaceContrast = 0.20;

    bool sharpness = false; // variance of the Laplacian of the face, its contrast normalised
    double minSharpness = 2.5;

    bool background = false; // standard deviation of the luminance along the top and sides
    double maxBackgroundVariation = 15.0;

    bool anyOn() const {
        return faceCount || headSize || centring || exposure || contrast || sharpness || background;
    }
    // The same thresholds with every check on.
    PhotoChecks allOn() const;
    bool operator==(const PhotoChecks&) const = default;
};

struct FaceProfile {
    FramingTargets targets;
    PhotoChecks checks;
    bool operator==(const FaceProfile&) const = default;
};

// Why the targets or thresholds cannot be used, in a sentence for a message box; empty when they
// can. The ranges must be in order and within the photo, the head's middle target with the eye
// line's must leave crown and chin inside the photo, and each threshold within its scale.
QString FaceProfileProblem(const FaceProfile& profile);

inline PhotoChecks PhotoChecks::allOn() const {
    PhotoChecks on = *this;
    on.faceCount = on.headSize = on.centring = on.exposure = on.contrast = on.sharpness =
        on.background = true;
    return on;
}

} // namespace kavrel::face
