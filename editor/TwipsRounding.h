#pragma once

// Rounding of twips values as the editor's geometry rules need it. Whole twips are held in
// 32-bit integers, saturated at the ends of that range, so nothing overflows on any screen.

#include <QtGlobal>

namespace kavrel {

// Nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4); saturated to the 32-bit range,
// NaN gives 0.
qint32 RoundHalfEven(double value);

// v rounded to whole twips (halves to even), then to the nearest multiple of 15
// (37 -> 30, 38 -> 45).
qint32 Snap15(float v);

// v rounded to whole twips (halves to even), then up to the next multiple of 15; a multiple
// of 15 stays (16 -> 30, 30 -> 30, 31 -> 45).
qint32 Ceil15(float v);

} // namespace kavrel
