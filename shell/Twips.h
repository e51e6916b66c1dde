#pragma once

#include <QRect>

namespace kavrel {

// Window lengths are kept in twips (1/1440 inch), as float; widgets are placed in whole
// logical pixels. Twips per pixel = 1440 / the screen's logical DPI (15 at 96 DPI).
struct TwipsPerPixel {
    float x = 15.0f;
    float y = 15.0f;
};

TwipsPerPixel ScreenTwipsPerPixel();

// Whole logical pixels for a twips length or place: nearest, halves away from zero; clamped
// far off the screen instead of overflowing; NaN gives 0.
int TwipsToPixels(float twips, float twipsPerPixel);

// A place and size in twips as a widget geometry in whole logical pixels (each value rounded).
QRect TwipsToPixelRect(float left, float top, float width, float height, TwipsPerPixel factors);

} // namespace kavrel
