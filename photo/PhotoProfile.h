#pragma once

#include "FaceProfile.h"

#include <QSize>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace kavrel {

enum class ChromaSampling {
    Halved, // 4:2:0, chroma at half width and half height (the built-in output)
    Full,   // 4:4:4
};

// A file-size window in kilobytes of 1024 bytes, both ends included.
struct FileSizeWindow {
    int minKB = 0;
    int maxKB = 0;
    bool operator==(const FileSizeWindow&) const = default;
};

// What one saved photo must be. A plain value: a profile grows by adding members with a
// default, so existing profiles and stored sections stay valid.
struct PhotoProfile {
    QString name;
    QSize pixels;
    // JPEG quality 0..100, used when there is no file-size window.
    int quality = 50;
    // With a window the save takes the highest quality whose file falls inside it.
    std::optional<FileSizeWindow> fileSize;
    ChromaSampling chroma = ChromaSampling::Halved;
    // Dots per inch for the JFIF header; none writes no units (a 1:1 aspect), as the built-in.
    std::optional<int> dotsPerInch;
    // The one-pixel ring of the box the photo is cut into is part of the photo.
    bool ring = false;
    // The built-in output: saved from the view's grab through the intermediate bitmap, with the
    // two pauses, as the program has always saved it.
    bool builtIn = false;
    // Where auto-frame puts the head and which checks the photo must pass before it is written
    // (none for the built-in output and the presets).
    face::FaceProfile face;

    // The encoder's options word for a quality: the quality and the chroma halving bits.
    quint32 encoderOptions(int withQuality) const;
    bool operator==(const PhotoProfile&) const = default;
};

// Largest side accepted, and the limits of quality, window and density.
inline constexpr int MaxProfileSide = 10000;
inline constexpr int MaxProfileQuality = 100;
inline constexpr int MaxProfileKB = 100 * 1024;
inline constexpr int MaxProfileDotsPerInch = 65535;

// The built-in output: text 1003 x text 1004 pixels (150 x 210), quality 50, 4:2:0, no
// density, the ring as the view shows it.
PhotoProfile BuiltInProfile();
// 一寸, 小二寸 and 二寸 at 300 dpi, without the ring. Like the built-in output they have the
// default face targets and every check off: a profile with checks is the operator's own.
std::vector<PhotoProfile> PresetProfiles();

// Why the operator's profile cannot be used, in a sentence for a message box; empty when it
// can. Checks the name, a side of 1..10000 pixels, a quality of 0..100, a window whose minimum
// does not exceed its maximum, a density of 1..65535, and the face targets and thresholds
// (face::FaceProfileProblem).
QString ProfileProblem(const PhotoProfile& profile);

// "150 × 210" and, for a window, "20–50 KB": for menus and messages.
QString ProfileSummary(const PhotoProfile& profile);

} // namespace kavrel
