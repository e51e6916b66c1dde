#pragma once

#include "PhotoProfile.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

namespace kavrel {

// One photo encoded for a profile, in memory.
struct EncodedPhoto {
    std::vector<std::uint8_t> bytes;
    int quality = 0;
};

// Encodes the photo as the profile asks: its chroma sampling, its density, and either its
// quality or, with a file-size window, the highest quality 1..100 whose file falls inside the
// window, found by bisection with every candidate encoded in full (file size grows with the
// quality; where it does not, the bisection still ends on a quality whose file fits).
//
// Returns the sentence for the operator when the window cannot be met: which limit, the size
// reached at the lowest or highest quality, and what would meet it (a larger or smaller pixel
// size, the other chroma sampling). Throws Failure when the encoder refuses the photo or runs
// out of memory.
std::variant<EncodedPhoto, QString> EncodeForProfile(const QImage& photo,
                                                     const PhotoProfile& profile);

// Puts the bytes under path: an exclusively created temporary file beside it, renamed over it
// when complete, so the path never holds a partial file. Throws Failure naming the path and the
// reason when that fails; nothing is left behind then.
void WritePhotoFile(const std::vector<std::uint8_t>& bytes, const QString& path);

} // namespace kavrel
